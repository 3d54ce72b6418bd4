#pragma once
// For the screen benchmarks: the program's one application, offscreen, and a
// private home for each rig. A QApplication even where a rig draws nothing, so
// a widget benchmark can run after one that needs no widgets in the same
// program.
#include <QApplication>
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

}  // namespace quillo::bench
