#pragma once
#include <QString>

namespace quillo::app {

class AppRouter;

inline const QString kLiveRoute = QStringLiteral("/live");
inline const QString kStudioRoute = QStringLiteral("/studio");
inline const QString kProfileRoute = QStringLiteral("/profile");
inline const QString kSettingsRoute = QStringLiteral("/settings");
inline const QString kCreditsRoute = QStringLiteral("/credits");

// The application's five routes, one line each: a screen that lands replaces
// its placeholder on its own line.
void installAppRoutes(AppRouter& router);

}  // namespace quillo::app
