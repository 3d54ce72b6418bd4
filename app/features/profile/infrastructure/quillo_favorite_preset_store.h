#pragma once
// The favourite presets: their ids as a JSON array in the preferences, in the
// order they were added, without duplicates. No state of its own.
#include <QStringList>

namespace quillo::app {

class PreferencesStore;

class QuilloFavoritePresetStore {
public:
    static constexpr const char* kKey = "quillo_favorite_presets_v1";

    explicit QuilloFavoritePresetStore(PreferencesStore& preferences);

    // In the order added; empty when nothing is stored. Throws when the key is
    // not a text holding a JSON array of texts.
    QStringList loadAll() const;
    // Adds the id at the end, or removes it; true when it was added. The list
    // is written back even when it becomes empty ("[]").
    bool toggle(const QString& presetId);

private:
    PreferencesStore& m_preferences;
};

}  // namespace quillo::app
