#include "core/quillo_app.h"

#include "core/app_routes.h"
#include "core/app_shell.h"
#include "features/tone_pack/presentation/quillo_incoming_pack_gate.h"
#include "design_system/quillo_fonts.h"
#include "design_system/quillo_theme.h"
#include "design_system/dialog_backdrop.h"
#include "design_system/slider_wheel_guard.h"
#include "l10n/qt_translations.h"

#include <QApplication>
#include <QLocale>

#include <clocale>

namespace quillo::app {

void QuilloApp::configure(QApplication& app)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisation));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // QCoreApplication set the C library's locale from the environment; under a
    // comma-decimal locale printf and strtod would break stored numbers.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QuilloFonts::install();
    QuilloTheme::dark().applyTo(app);
    guardSliderWheels();
    installDialogBackdrops();
    // The interface speaks Portuguese; so do Qt's own dialogs.
    installQtTranslations(QuilloLocale::pt);
}

QuilloApp::QuilloApp()
{
    AppRouter::setCurrent(&m_router);
    installAppRoutes(m_router);
    m_router.go(kLiveRoute);
}

QuilloApp::~QuilloApp() = default;  // the router forgets itself as current

QWidget* QuilloApp::createRoot(QWidget* parent)
{
    auto* shell = new AppShell(m_router);
    return new QuilloIncomingPackGate(m_router, shell, parent);
}

}  // namespace quillo::app
