/*
 * Holds the active show id. The constructor queues a single read of the stored preference, and
 * select sets the value, emits changed and then writes it. m_selected makes a choice made before
 * that queued read win, so the stored value cannot overwrite it.
 */
#include "features/song_library/application/active_show_id_notifier.h"

#include <QDebug>
#include <QPointer>

namespace quillo::app {

ActiveShowIdNotifier::ActiveShowIdNotifier(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
    QMetaObject::invokeMethod(this, [this] {
        if (m_selected) return;
        if (const auto stored = m_preferences.getInt(QLatin1String(kPreferenceKey))) {
            m_value = *stored;
            emit changed();
        }
    }, Qt::QueuedConnection);
}

void ActiveShowIdNotifier::select(std::int64_t showId)
{
    m_selected = true;
    m_value = showId;
    emit changed();
    if (!m_preferences.setInt(QLatin1String(kPreferenceKey), showId))
        qWarning().noquote() << "QUILLO MUSIC: não foi possível gravar o show ativo";
}

}  // namespace quillo::app
