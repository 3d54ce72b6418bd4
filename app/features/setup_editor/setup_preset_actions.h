#pragma once
// The block editor's actions on the whole preset: RESET to the preset as it was
// when the screen opened, SAVE as a new user preset, load or delete a user
// preset (MY PRESETS), SALVAR MÚSICA for a song-board slot, and the input
// calibration. Results are shown as snack messages.
#include "features/presets/morph.h"
#include "features/setup_editor/model_choice_controller.h"
#include "features/setup_editor/setup_services.h"

#include <QObject>

#include <optional>

namespace quillo::app {

// RESET: everything but the time effects, the cabinet id, the level reference and the id (the acoustic
// preamp card goes back too).
void copyForSetupReset(QuilloPresetValues& target, const QuilloPresetValues& source);
// Loading a user preset: the RESET fields plus the delay, chorus and reverb.
void copyForSetupLoad(QuilloPresetValues& target, const QuilloPresetValues& source);

class SetupPresetActions : public QObject {
    Q_OBJECT
public:
    using SaveSong = std::function<void(const QuilloPresetValues&)>;

    SetupPresetActions(SetupController& setup, ModelChoiceController& models, SetupPresetStorage storage,
                       SetupCalibrate calibrate, std::optional<QuilloMorphSettings> morph, SaveSong onSaveSong,
                       QObject* parent = nullptr);

    const QuilloPresetValues& original() const { return m_original; }

    void reset();
    // SAVE with the name typed; a blank name stores nothing. False when nothing was stored.
    bool saveAs(const QString& name);
    // The user presets, in store order (none when the store cannot be read, which is said).
    QList<SetupUserPreset> userPresets();
    void load(const SetupUserPreset& preset);
    void remove(const SetupUserPreset& preset);
    bool hasSaveSong() const { return static_cast<bool>(m_onSaveSong); }
    void saveSong();

    bool calibrating() const { return m_calibrating; }
    QString calibrateButtonText() const;
    void calibrate();
    static QString calibrationMessage(const SetupCalibrationResult& result);

signals:
    void changed();

private:
    SetupController& m_setup;
    ModelChoiceController& m_models;
    SetupPresetStorage m_storage;
    SetupCalibrate m_calibrate;
    std::optional<QuilloMorphSettings> m_morph;
    SaveSong m_onSaveSong;
    const QuilloPresetValues m_original;
    bool m_calibrating = false;
};

}  // namespace quillo::app
