/*
 * Keeps the current language in memory: the stored code is read once, at construction. setLocale
 * signals a change and then writes the code to the preferences store. The free functions read the
 * process-wide instance.
 */
#include "l10n/quillo_locale_notifier.h"

#include "shared/preferences_store.h"

#include <QDebug>

namespace quillo::app {

QuilloLocaleNotifier::QuilloLocaleNotifier(PreferencesStore& store, QObject* parent)
    : QObject(parent), m_store(store)
{
    // A missing or unknown stored code gives pt.
    m_locale = localeFromCode(m_store.getString(kPreferenceKey));
}

void QuilloLocaleNotifier::setLocale(QuilloLocale locale)
{
    // The signal is emitted only when the language changes, but the code is written every time.
    const bool changed = locale != m_locale;
    m_locale = locale;
    if (changed) emit localeChanged(locale);
    // A failed write is only logged; the new language stays current in memory.
    if (!m_store.setString(kPreferenceKey, localeCode(locale)))
        qWarning().noquote() << "QUILLO PREFS: idioma não gravado em" << m_store.filePath();
}

QuilloLocaleNotifier& QuilloLocaleNotifier::shared()
{
    // Built on the first call, over the shared preferences store.
    static QuilloLocaleNotifier notifier(PreferencesStore::shared());
    return notifier;
}

QuilloLocale quilloLocale()
{
    return QuilloLocaleNotifier::shared().locale();
}

const QuilloStrings& quilloStrings()
{
    return QuilloLocaleNotifier::shared().strings();
}

}  // namespace quillo::app
