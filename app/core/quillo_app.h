#pragma once
// The application's root: names, numbers and theme of the process, the router
// with its routes (starting at "/live"), and the shell inside the pack gate.
#include "core/app_router.h"

#include <QString>

class QApplication;
class QWidget;

namespace quillo::app {

class QuilloApp {
public:
    static constexpr const char* kOrganisation = "QUILLO";
    static constexpr const char* kApplication = "QUILLO Tamiro";
    static constexpr const char* kVersion = "0.1.1+2";
    static constexpr const char* kTitle = "QUILLO Tamiro";

    // Process set-up right after QApplication: the names that decide
    // <application support>, the version, C numbers (stored and engine texts use
    // a dot whatever the user's locale), en-US for Qt's numbers, Qt's own
    // dialogs in the program's language, the theme, the wheel guard over sliders
    // and the dimmed backdrop behind dialogs.
    static void configure(QApplication& app);

    // Creates the router, installs the routes and goes to "/live".
    QuilloApp();
    ~QuilloApp();
    QuilloApp(const QuilloApp&) = delete;
    QuilloApp& operator=(const QuilloApp&) = delete;

    AppRouter& router() { return m_router; }

    // The root widget: the shell, inside the incoming-pack gate.
    QWidget* createRoot(QWidget* parent = nullptr);

private:
    AppRouter m_router;
};

}  // namespace quillo::app
