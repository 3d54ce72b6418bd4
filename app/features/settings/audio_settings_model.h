#pragma once
// The logic of the settings screen's audio section, without widgets:
//   - the entries of the device lists and their labels;
//   - InputChannelWatch: the input channel panel's state, advanced by each
//     80 ms poll of the engine (signal tracking, meters, status line and the
//     wrong-input hint), on a clock given in microseconds.
#include "engine_bridge/engine_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillo::app {

struct ChoiceEntry {
    QString id;     // a device id, or a channel number as text
    QString label;
    bool operator==(const ChoiceEntry&) const = default;
};

// In order, each once: automatic (""), the system default (the sentinel, when
// the engine gives one), the listed devices, and the stored selection when it
// is none of these.
std::vector<ChoiceEntry> audioDeviceEntries(const QString& sentinel, const QList<QuilloAudioDevice>& devices,
                                            const QString& selected);

class InputChannelWatch {
public:
    static constexpr int kPollMs = 80;
    static constexpr double kSignalLevel = 0.03;
    static constexpr double kSelectedSignalLevel = 0.01;
    static constexpr double kMeterFall = 0.85;
    static constexpr double kRedAbove = 0.9;

    void setSelectedChannel(int channel) { m_selected = channel; }
    int selectedChannel() const { return m_selected; }
    int channelCount() const { return m_count; }
    int activeChannel() const { return m_active; }
    int signalChannel() const { return m_signal; }
    const QList<double>& meterLevels() const { return m_meters; }

    // One poll's readings.
    void poll(int count, const QList<double>& levels, int active, std::int64_t nowUs);

    // -1 automatic, then every channel of the interface, then the chosen one
    // when it lies outside them.
    std::vector<ChoiceEntry> channelEntries() const;
    QString statusLine() const;
    // "Sem sinal na entrada <s>. A guitarra parece estar na entrada <g>." when
    // the chosen input has been silent for more than 2 s while another one
    // carried signal less than 4 s ago.
    std::optional<QString> wrongInputHint(std::int64_t nowUs) const;
    // A meter highlighted: the active channel, or 0 and 1 while none is active.
    bool meterHighlighted(int index) const;

private:
    int m_selected = -1;
    int m_count = 0;
    int m_active = -1;
    QList<double> m_meters;
    int m_signal = -1;
    std::int64_t m_signalSeenAt = 0;
    std::int64_t m_selectedSignalAt = 0;
};

QString channelLabel(int channel, int count);

}  // namespace quillo::app
