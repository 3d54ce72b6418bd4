#pragma once
// The show the guitarist is working with, kept across restarts in the
// preferences under "quillo_music_active_show_id_v1". There is no way to clear it.
#include "shared/preferences_store.h"

#include <QObject>

#include <cstdint>
#include <optional>

namespace quillo::app {

class ActiveShowIdNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "quillo_music_active_show_id_v1";

    // Absent at first; the stored id is read once the event loop turns.
    explicit ActiveShowIdNotifier(PreferencesStore& preferences, QObject* parent = nullptr);

    std::optional<std::int64_t> value() const { return m_value; }
    // Set at once, then written to the preferences.
    void select(std::int64_t showId);

signals:
    void changed();

private:
    PreferencesStore& m_preferences;
    std::optional<std::int64_t> m_value;
    bool m_selected = false;  // a choice made before the read finished wins
};

}  // namespace quillo::app
