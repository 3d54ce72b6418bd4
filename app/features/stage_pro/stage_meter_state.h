#pragma once
// The decaying peaks the Stage Pro page shows for each physical output, the
// return input and the click's beat, advanced by one 80 ms tick at a time.
// Each tick builds a short signature of what the meters would show, to 0.1 dB;
// only when it changes does the repaint count rise, and only then do the
// meters repaint. Sized once per interface: a tick allocates nothing but the
// signature's text, whose buffer is kept.
//
// UI thread only.
#include "engine_bridge/engine_types.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quillo::app {

class StageMeterState {
public:
    static constexpr double kLevelDecay = 0.771;  // about -2.26 dB a tick
    static constexpr double kHoldDecay = 0.952;   // about -0.43 dB a tick
    static constexpr int kLimiterTicks = 19;      // "TETO" stays 18 ticks after the last report
    static constexpr int kBeatFlashTicks = 2;

    struct Reading {
        const QuilloStageMeters* meters = nullptr;
        double returnPeak = 0.0;
        std::int64_t beatCount = -1;
        int beatInBar = 0;
    };

    // Every list back to zero for `channels` physical outputs.
    void reset(int channels);
    // One tick; true when the signature changed (the live parts repaint).
    bool tick(const Reading& reading);

    int channels() const { return static_cast<int>(m_levels.size()); }
    double level(int channel) const { return m_levels.at(static_cast<std::size_t>(channel)); }
    double hold(int channel) const { return m_holds.at(static_cast<std::size_t>(channel)); }
    bool limiterShown(int channel) const { return m_countdown.at(static_cast<std::size_t>(channel)) > 0; }
    double returnLevel() const { return m_returnLevel; }
    int beatInBar() const { return m_beatInBar; }
    int beatFlash() const { return m_beatFlash; }
    std::uint64_t repaintCount() const { return m_repaints; }
    const QString& signature() const { return m_signature; }

private:
    std::vector<double> m_levels;
    std::vector<double> m_holds;
    std::vector<int> m_countdown;
    double m_returnLevel = 0.0;
    std::int64_t m_lastBeatCount = -1;
    int m_beatInBar = 0;
    int m_beatFlash = 0;
    std::uint64_t m_repaints = 0;
    QString m_signature;
    QString m_scratch;
};

}  // namespace quillo::app
