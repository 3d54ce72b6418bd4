#pragma once
// Two settings that shape the signal before any preset. QuilloGuitarSettings
// is the virtual guitar the acoustic preamp imitates, kept under
// quillo_tamiro_v1 as a list of six texts (numbers in the C locale, whatever
// the environment's). QuilloInputCalibration brings the interface's input to
// a peak of -18 dBFS through the engine's input trim, kept under
// quillo_input_trim_db_v1.
//
// UI thread only.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class PreferencesStore;
class QuilloEngineBridge;

struct QuilloGuitarSettings {
    static constexpr const char* kKey = "quillo_tamiro_v1";

    int model = 0;         // 0 is the player's own guitar
    int position = 2;      // pickup position
    double volume = 10.0;  // 0..10
    double tone = 10.0;    // 0..10
    bool piezoFx = false;  // the piezo keeps its effects
    int inputProfile = 1;  // the preamp's input correction: 1 on, 0 off

    bool operator==(const QuilloGuitarSettings&) const = default;

    // A list shorter than four gives every default; each text that does not
    // parse gives its own default. Nothing is limited here.
    static QuilloGuitarSettings load(const PreferencesStore& preferences);
    // False when the file could not be written.
    bool save(PreferencesStore& preferences) const;
    // During play (a card tap, a guitar change): the store holds the settings at
    // once and writes its file on its own thread.
    void saveInBackground(PreferencesStore& preferences) const;
    // The preamp's input correction, then the five guitar messages; true when
    // the five were all queued.
    bool applyTo(QuilloEngineBridge& bridge) const;

private:
    QStringList texts() const;
};

struct QuilloCalibrationResult {
    double peakDb;  // the interface's own peak, without the trim in force
    double trimDb;  // the new trim, -24..+24
};

class QuilloInputCalibration {
public:
    static constexpr const char* kKey = "quillo_input_trim_db_v1";
    static constexpr int kMeasureMs = 4000;
    static constexpr double kTargetDb = -18.0;
    static constexpr double kQuietPeak = 0.001;  // -60 dBFS

    explicit QuilloInputCalibration(PreferencesStore& preferences);

    // The stored trim, 0 when none.
    double load() const;
    void applySaved(QuilloEngineBridge& bridge) const;

    // The trim a measured peak asks for; nothing for an input below -60 dBFS.
    static std::optional<QuilloCalibrationResult> evaluate(double peak, double savedTrimDb);

    // Clears the input peak, waits `measureMs` while the guitarist plays, reads
    // the peak; then stores and sends the new trim and calls `done` with it, or
    // with nothing (and changes nothing) when the input stayed quiet. Nothing
    // happens after `context` is gone; an engine failure meanwhile reaches
    // `done` as nothing, with one line.
    void calibrate(std::shared_ptr<QuilloEngineBridge> bridge, QObject* context,
                   std::function<void(std::optional<QuilloCalibrationResult>)> done, int measureMs = kMeasureMs);

private:
    PreferencesStore& m_preferences;
};

}  // namespace quillo::app
