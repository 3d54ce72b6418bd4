/*
 * Loads Qt's base translation (qtbase) for the program's language from Qt's translations folder,
 * replacing the one installed before. A single function-static pointer tracks the last translator
 * installed.
 */
#include "l10n/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace quillo::app {
namespace {

QString qtLocaleName(QuilloLocale locale)
{
    switch (locale) {
    // Portuguese maps to the Brazilian Qt catalogue; English falls through to the default.
    case QuilloLocale::pt: return QStringLiteral("pt_BR");
    case QuilloLocale::fr: return QStringLiteral("fr");
    case QuilloLocale::es: return QStringLiteral("es");
    case QuilloLocale::en: break;
    }
    return QStringLiteral("en");
}

}  // namespace

bool installQtTranslations(QuilloLocale locale)
{
    // Turns null if the application deletes the translator, which it owns as parent.
    static QPointer<QTranslator> installed;
    // With no application object, nothing is changed.
    if (!QCoreApplication::instance()) return false;
    if (installed) {
        // The old translation is removed before the new load, so a failed load leaves Qt in
        // English.
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    // For example fr looks for "qtbase_fr" in Qt's translations path.
    if (!translator->load(QStringLiteral("qtbase_") + qtLocaleName(locale),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

}  // namespace quillo::app
