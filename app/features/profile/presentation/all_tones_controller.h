#pragma once
// The logic of the page of all tones: the guitarist's user presets, newest
// first, and the three pack actions (import a pack, the list of imported
// packs, export one preset). Each action runs its flow over the page it is
// given and reloads the presets when the flow changed them. The actions wait
// in nested event loops: call them from a queued call (see runQueued).
#include "features/presets/user_preset.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace quillo::app {

class PreferencesStore;

class AllTonesController : public QObject {
    Q_OBJECT
public:
    explicit AllTonesController(PreferencesStore& preferences, QObject* parent = nullptr);

    // Highest numeric id first (an id that is no number counts as 0).
    const QList<QuilloUserPreset>& userPresets() const { return m_presets; }
    void reload();

    // "Importar som (.quillo)": true when a pack was imported.
    bool importPack(QWidget* page);
    // "Sons importados": true when an import was undone.
    bool showImportedPacks(QWidget* page);
    // "Exportar som (.quillo)" of the user preset with that id (nothing when it is gone).
    void exportPreset(QWidget* page, const QString& presetId);

    // Runs `action` from the event loop, after the tap that asked for it has
    // returned, and only while `page` exists.
    static void runQueued(QWidget* page, std::function<void()> action);

signals:
    void presetsChanged();

private:
    PreferencesStore& m_preferences;
    QList<QuilloUserPreset> m_presets;
};

}  // namespace quillo::app
