#pragma once
// QuilloCardEditStore: what the player changed on a card of a built-in bank
// (the guitar chosen on it, the morph made on it), kept across restarts. Each
// card's edited values are stored whole, in the form a user preset stores its
// values, under the bank's id and the card's place; the bank is never changed.
//
// The record lives in the preferences store (written atomically). A record
// that cannot be read gives no edits; a save over it throws and writes
// nothing, so what was there is left for a later fix. UI thread only.
#include "features/presets/preset_values.h"

#include <QString>

#include <optional>

namespace quillo::app {

class PreferencesStore;

class QuilloCardEditStore {
public:
    static constexpr const char* kKey = "quillo_card_edits_v1";

    explicit QuilloCardEditStore(PreferencesStore& preferences) : m_preferences(preferences) {}

    // The edited values of card `index` of bank `bankId`; nothing when none
    // were kept or the record cannot be read (one debug line).
    std::optional<QuilloPresetValues> load(const QString& bankId, int index) const;
    // Keeps `values` as card `index` of bank `bankId`. Throws when the stored
    // record cannot be read or the file cannot be written.
    void save(const QString& bankId, int index, const QuilloPresetValues& values);
    // The card is the bank's own again.
    void remove(const QString& bankId, int index);

private:
    PreferencesStore& m_preferences;
};

}  // namespace quillo::app
