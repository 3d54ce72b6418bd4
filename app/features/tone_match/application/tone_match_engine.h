#pragma once
// What the tone-match and effect-match pages need of the running rig: the
// inputs and their levels, the engine's capture buffer, and the cabinet node.
// The real one drives the live engine; tests give a table of their own.
//
// UI thread only.
#include "engine_bridge/engine_types.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillo::app {

class ToneMatchEngine {
public:
    virtual ~ToneMatchEngine() = default;

    // The cabinet playing now: the one loaded in this run, else the player's choice.
    virtual QString currentCabinetId() = 0;
    virtual QString cabinetDisplayName(const QString& id) = 0;
    virtual int guitarChannel() = 0;      // -1: none
    virtual int inputChannelCount() = 0;  // 0 until the engine has opened its capture stream
    virtual bool cleanOn() = 0;
    virtual bool cabinetOn() = 0;
    // One peak per input channel since the previous read.
    virtual QList<double> inputLevels() = 0;

    virtual bool startCapture(int referenceChannel, double seconds) = 0;
    virtual QuilloCaptureState captureState() = 0;
    // Buffer 1: the reference input; buffer 2: the rig's processed output.
    virtual std::vector<float> readCapture(int buffer, int frames) = 0;
    virtual void cancelCapture() = 0;

    // Loads a cabinet by id; `persist` keeps it as the player's choice.
    virtual bool selectCabinet(const QString& id, bool persist) = 0;
    // Loads a WAV straight into the cabinet node; the selection is untouched.
    virtual bool previewIrFile(const QString& path) = 0;
    // The first second of a cabinet's response; none when it cannot be read.
    virtual std::optional<std::vector<float>> cabinetSamples(const QString& id) = 0;
};

}  // namespace quillo::app
