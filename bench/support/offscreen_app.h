#pragma once
// For the benchmarks: the program's one application and a private home for
// each rig. Screen benchmarks take a QApplication even where a rig draws
// nothing, so a widget benchmark can run after one that needs no widgets in
// the same program; benchmarks without widgets take a core application.
#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QByteArray>
#include <QString>

namespace quillo::bench {

inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// HOME and the XDG folders point into `home`, so a benchmark never reads or
// writes the user's preferences, library or songs.
inline void usePrivateHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
}

// For the benchmarks without widgets: one core application, made at first use
// over a private home that lasts the program; the home's folder.
inline QTemporaryDir& coreApplicationHome()
{
    static QTemporaryDir home;
    static bool once = (usePrivateHome(home.path()), true);
    (void)once;
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return home;
}

}  // namespace quillo::bench
