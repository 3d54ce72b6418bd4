#pragma once
// ESCOLHER PRESET BASE: the sheet a song-board slot takes its base preset
// from, the eight live cards (as they are now) and the user's own presets.
#include "features/presets/preset_values.h"
#include "features/presets/user_preset.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quillo::app {

class PreferencesStore;

struct BasePresetChoice {
    QuilloSongPresetBaseSource source = QuilloSongPresetBaseSource::factory;
    QString id;
    QString name;
    QuilloPresetValues values;  // a fresh copy, the receiver's own
};

// Live card `index`: its preset's id, the factory bank's card name and a copy
// of the card's current values (which may differ from the built-in preset).
BasePresetChoice factoryBaseChoice(int index);
// A user preset: a copy of its values carrying its own cabinet response when it has one.
BasePresetChoice userBaseChoice(const QuilloUserPreset& preset);

// The sheet's content: the title, FACTORY PRESETS with the eight cards, MY
// PRESETS with the user's presets. A tapped row closes the sheet with its choice.
class BasePresetPickerSheet : public QWidget {
    Q_OBJECT
public:
    explicit BasePresetPickerSheet(QList<QuilloUserPreset> userPresets, QWidget* parent = nullptr);
    // The rows' texts, factory rows first; taps go through tapRow.
    QStringList rowTexts() const;
    void tapRow(int row);
    const std::optional<BasePresetChoice>& chosen() const { return m_chosen; }

signals:
    void rowTapped();

private:
    QList<QuilloUserPreset> m_userPresets;
    QStringList m_rowTexts;
    std::optional<BasePresetChoice> m_chosen;
};

// Loads the user presets and opens the sheet over `context`; `done` gets the
// choice, or nothing when the sheet closes without one. A list of user presets
// that cannot be read throws and opens nothing; a context no longer shown
// gets nothing at once. Returns the sheet's content (null when none opened).
BasePresetPickerSheet* showBasePresetPicker(QWidget* context, PreferencesStore& preferences,
                                            std::function<void(std::optional<BasePresetChoice>)> done);

}  // namespace quillo::app
