#pragma once
// The values the engine bridge sends and the records it reads back.
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillo::app {

// The ten preset blocks; the number is both the parameter node and the chain slot.
enum class QuilloNodeId : int32_t {
    inputGain = 0,
    noiseGate = 1,
    compressor = 2,
    overdrive = 3,
    amplifier = 4,
    cabinet = 5,
    eq = 6,
    delay = 7,
    chorus = 8,
    reverb = 9,
};

enum class QuilloNodeState : int32_t {
    on = 0,
    bypass = 2,
};

// The built-in amplifier models with their engine model numbers.
enum class QuilloNamModelId : int32_t {
    lstm = 0,
    deluxe57Clean = 17,
    deluxe57Drive = 18,
};

// "QuilloNodeId.inputGain" and the like, for debug output.
QString enumText(QuilloNodeId value);
QString enumText(QuilloNodeState value);
QString enumText(QuilloNamModelId value);

// A model number stored by this or an older version.
QuilloNamModelId quilloNamModelFromValue(std::optional<int> stored);

struct QuilloTunerSnapshot {
    double hz = 0.0;
    double cents = 0.0;
    int note = 0;  // 0 = C .. 11 = B
    int octave = 0;
    bool valid = false;

    // "A2"; empty when the reading is not valid.
    QString noteName() const;
};

struct QuilloAudioDevice {
    QString id;
    QString name;
    bool isDefault = false;
};

struct QuilloStageInfo {
    QString outputName;
    int outputChannels = 0;
    QString inputName;
    int inputChannels = 0;
    QString mode;  // "EXCLUSIVO" or "COMPARTILHADO"
    int sampleRate = 0;
    int periodFrames = 0;
    double driverForcedPeriodMs = 0.0;
    int roundTripFrames = 0;  // input plus output as the stream runs; 0 when the engine does not say
};

struct QuilloAsioInfo {
    QString driver;
    int buffer = 0;
    int min = 0;
    int max = 0;
    int preferred = 0;
    int granularity = 0;
    int inputLatency = 0;
    int outputLatency = 0;
};

struct QuilloStageMeters {
    QList<bool> clips;
    QList<double> levels;
};

struct QuilloCaptureState {
    int framesDone = 0;
    double sampleRate = 0.0;
    int state = 0;  // 0 idle, 1 recording, 2 done
    int framesTotal = 0;
};

struct QuilloToneMatchNativeResult {
    bool ok = false;
    QString message;
    std::vector<double> curves[7];  // curve 0 is the frequency axis
    std::vector<double> scalars;
    std::vector<float> correctionFilter;
};

struct QuilloIrMergeResult {
    std::vector<float> merged;
    double tailDb = 0.0;
};

struct QuilloEffectMatchResult {
    std::vector<double> metrics;  // 14 values, the last the elapsed milliseconds
    QString message;
    bool ok = false;
    std::vector<double> suggestedParameters;  // 21 values
};

}  // namespace quillo::app
