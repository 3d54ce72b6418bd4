#pragma once
// The stage routing of one audio interface: which physical outputs get the
// rig, a click and the engineer's return, each with its own level, phase and
// EQ. Stored as JSON per interface (QuilloStageProStore) and handed to the
// engine whole as a fixed block of 144 floats, which the engine clamps as it
// reads it; nothing here clamps beyond what the stored form asks.
//
// The engine has a record of the same name (quillo::dsp::platform): that one
// is what the audio thread plays; this one is what the player edits.
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillo::app {

// Values are the indexes stored in JSON and sent in the block: never renumber.
enum class StageRole : int { foh = 0, monitor = 1, other = 2 };
enum class StageMode : int { stereo = 0, sum = 1, copyL = 2, copyR = 3, mute = 4 };

QString stageRoleLabel(StageRole role);  // "PA / FOH", "MONITOR", "OUTRO"
QString stageModeLabel(StageMode mode);  // "Estéreo", "Soma L+R", ...
QString stageRoleName(StageRole role);   // "StageRole.monitor"
QString stageModeName(StageMode mode);   // "StageMode.copyL"

// A stored configuration that cannot be read: a value of the wrong type, or a
// number that does not fit its integer field. The store reads it as nothing stored.
class StageProConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One physical destination: a mono channel or the pair ch, ch+1. Levels in dB;
// -60 or below is silence (the screen writes -100 for "off").
struct StageOutput {
    using Json = nlohmann::ordered_json;

    int channel = 0;   // "ch": first physical channel, 0-based, never clamped
    int channels = 2;  // "n": 1 mono, 2 pair
    StageRole role = StageRole::foh;
    StageMode mode = StageMode::stereo;
    double levelDb = 0.0;
    double guitarDb = 0.0;
    double clickDb = -60.0;   // heard on MONITOR outputs only
    double returnDb = -60.0;  // heard on MONITOR outputs only
    bool invertPhase = false;
    bool eqOn = false;
    double lowCutHz = 0.0;   // 0 = off
    double highCutHz = 0.0;  // 0 = off
    double lowDb = 0.0;      // the band the screen labels 120 Hz
    double midDb = 0.0;
    double midHz = 1000.0;
    double highDb = 0.0;  // the band the screen labels 5 kHz

    // Throws StageProConfigError; "n", role and mode are clamped.
    static StageOutput fromJson(const Json& map);
    Json toJson() const;
    // "2" for a mono output at channel 1, "1-2" for a pair at channel 0.
    QString channelLabel() const;
    // The last physical channel it uses, in 64 bits: ch is never clamped.
    std::int64_t lastChannel() const { return std::int64_t{channel} + channels - 1; }
};

struct StageProConfig {
    using Json = nlohmann::ordered_json;
    static constexpr int kMaxOutputs = 8;                        // more are kept, never sent
    static constexpr int kBlockSize = 16 + 16 * kMaxOutputs;     // 144 floats
    using Block = std::array<float, kBlockSize>;

    bool enabled = false;  // off: plain stereo, L on output 1, R on output 2
    double sumTrimDb = -6.0;
    std::vector<StageOutput> outputs{};  // display order
    bool clickOn = false;
    double bpm = 120.0;
    int beatsPerBar = 4;
    int subdivision = 1;  // 1 quarters, 2 eighths, 3 triplets, 4 sixteenths
    bool accent = true;
    int sound = 0;          // 0 beep, 1 wood
    int returnInputL = -1;  // 0-based input channel, -1 none
    int returnInputR = -1;
    // Raised by the screen whenever the click is switched or the bar length
    // changes; the engine restarts the bar when it sees a new value. Never stored.
    int clickRestartCount = 0;

    // Missing or null keys take their defaults; throws StageProConfigError on a
    // value of the wrong type or an integer field out of range.
    static StageProConfig fromJson(const Json& map);
    // Keys in a fixed order, reals written as reals (120.0).
    Json toJson() const;
    // The engine's block: the values as held, unclamped; slots past the eighth
    // output and past the last one stay zero.
    Block toFloats() const;
    // The warnings for an interface with these channel counts, in a fixed order;
    // empty when the routing fits and nothing conflicts.
    QStringList problemsFor(int inputChannels, int outputChannels) const;
    // Every output lies within the interface's outputs (an empty list fits).
    bool fitsOutputs(int outputChannels) const;
    // A MONITOR output has its click (return) level above -60 dB.
    bool clickReachesAnyMonitor() const;
    bool returnReachesAnyMonitor() const;
};

}  // namespace quillo::app
