/*
 * Keeps per-card edits as one JSON object in the preferences store, keyed by bank id and card
 * index. Every load, save and remove reads the whole object afresh, and save and remove write it
 * back whole.
 */
#include "features/presets/card_edits.h"

#include "features/presets/preset_json.h"
#include "shared/preferences_store.h"

#include <cstdio>
#include <stdexcept>

namespace quillo::app {
namespace {

// For example, bank "violao_bank1" and index 3 give the key "violao_bank1#3".
QString cardKey(const QString& bankId, int index) { return bankId + QLatin1Char('#') + QString::number(index); }

// The stored object; empty when there is none. Throws when it cannot be read.
QuilloJson storedEdits(const PreferencesStore& preferences)
{
    const auto text = preferences.getString(QString::fromLatin1(QuilloCardEditStore::kKey));
    // A missing or empty string counts as no edits, not as an error.
    if (!text || text->isEmpty()) return QuilloJson::object();
    QuilloJson edits = parseQuilloJsonText(text->toStdString());
    if (!edits.is_object()) throw QuilloFormatError(std::string(QuilloCardEditStore::kKey) + ": esperado um objeto");
    return edits;
}

void write(PreferencesStore& preferences, const QuilloJson& edits)
{
    if (!preferences.setString(QString::fromLatin1(QuilloCardEditStore::kKey), QString::fromStdString(edits.dump())))
        throw std::runtime_error(std::string("as preferências não foram gravadas (") + QuilloCardEditStore::kKey + ")");
}

}  // namespace

std::optional<QuilloPresetValues> QuilloCardEditStore::load(const QString& bankId, int index) const
{
    // Any exception from reading or converting is caught here, so a broken record only loses the
    // edits and does not stop the caller.
    try {
        const QuilloJson edits = storedEdits(m_preferences);
        const auto found = edits.find(cardKey(bankId, index).toStdString());
        if (found == edits.end()) return std::nullopt;
        return QuilloPresetValues::fromJson(*found);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO DEBUG: edições do card %s ignoradas: %s\n", cardKey(bankId, index).toUtf8().constData(),
                     e.what());
        return std::nullopt;
    }
}

void QuilloCardEditStore::save(const QString& bankId, int index, const QuilloPresetValues& values)
{
    // The record is read first, so one that cannot be read throws before anything is written.
    QuilloJson edits = storedEdits(m_preferences);
    edits[cardKey(bankId, index).toStdString()] = values.toJson();
    write(m_preferences, edits);
}

void QuilloCardEditStore::remove(const QString& bankId, int index)
{
    QuilloJson edits = storedEdits(m_preferences);
    // When there was nothing to erase, nothing is written.
    if (edits.erase(cardKey(bankId, index).toStdString()) == 0) return;
    write(m_preferences, edits);
}

}  // namespace quillo::app
