/*
 * Keeps the favourite preset ids as one JSON array text under a single preference key. toggle
 * reads the whole list through loadAll, changes it and writes it back, so a malformed stored value
 * makes toggle throw rather than overwrite it.
 */
#include "features/profile/infrastructure/quillo_favorite_preset_store.h"

#include "features/presets/preset_json.h"
#include "shared/preferences_store.h"

#include <stdexcept>

namespace quillo::app {

QuilloFavoritePresetStore::QuilloFavoritePresetStore(PreferencesStore& preferences) : m_preferences(preferences) {}

QStringList QuilloFavoritePresetStore::loadAll() const
{
    const QString key = QString::fromLatin1(kKey);
    if (!m_preferences.contains(key)) return {};
    const auto text = m_preferences.getString(key);
    if (!text) throw std::runtime_error(std::string(kKey) + ": esperado um texto");
    // An empty text counts as no favourites and never reaches the JSON parser.
    if (text->isEmpty()) return {};
    const QuilloJson list = parseQuilloJsonText(text->toStdString());
    if (!list.is_array()) throw std::runtime_error(std::string(kKey) + ": esperada uma lista");
    QStringList ids;
    for (const auto& element : list) {
        if (!element.is_string()) throw std::runtime_error(std::string(kKey) + ": esperada uma lista de textos");
        const QString id = QString::fromStdString(element.get<std::string>());
        // Stored duplicates are dropped and the first position is kept: ["3","1","3"] loads as 3,
        // 1.
        if (!ids.contains(id)) ids.push_back(id);
    }
    return ids;
}

bool QuilloFavoritePresetStore::toggle(const QString& presetId)
{
    QStringList ids = loadAll();
    const bool added = !ids.contains(presetId);
    if (added) ids.push_back(presetId);
    else ids.removeAll(presetId);
    QuilloJson list = QuilloJson::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    // A false return from setString becomes an exception, so the caller never gets `added` for a
    // change that was not stored.
    if (!m_preferences.setString(QString::fromLatin1(kKey), QString::fromStdString(list.dump())))
        throw std::runtime_error("as preferências não foram gravadas");
    return added;
}

}  // namespace quillo::app
