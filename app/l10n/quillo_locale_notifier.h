#pragma once
// The current interface language. It starts as Portuguese, reads the stored
// choice once, and stores every change at once. Screens that show localised
// texts connect to localeChanged and redraw from strings().
#include "l10n/quillo_locale.h"
#include "l10n/quillo_strings.h"

#include <QObject>

namespace quillo::app {

class PreferencesStore;

class QuilloLocaleNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "quillo_locale_v1";

    // Reads the stored code from `store` (kept by reference; it must outlive this).
    explicit QuilloLocaleNotifier(PreferencesStore& store, QObject* parent = nullptr);

    QuilloLocale locale() const { return m_locale; }
    const QuilloStrings& strings() const { return quilloStringsFor(m_locale); }

    // Makes `locale` current at once (watchers redraw), then stores its code.
    void setLocale(QuilloLocale locale);

    // The process-wide notifier over the shared preferences store; never disposed.
    static QuilloLocaleNotifier& shared();

signals:
    void localeChanged(quillo::app::QuilloLocale locale);

private:
    PreferencesStore& m_store;
    QuilloLocale m_locale = QuilloLocale::pt;
};

// The shared notifier's current language and its text set.
QuilloLocale quilloLocale();
const QuilloStrings& quilloStrings();

}  // namespace quillo::app
