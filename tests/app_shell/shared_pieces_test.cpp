/*
 * Tests small helpers shared by the app shell: a guard that turns exceptions thrown in slots into
 * short on-screen messages, opening local paths with the desktop, resolving asset keys inside a
 * data folder, the brand mark with its text fallback, the per-user support folder, and the mapping
 * from a portal preference to a dark title bar. Each test stands alone. The folder test changes
 * HOME and XDG_DATA_HOME and puts them back before it asserts anything.
 */
#include "design_system/quillo_brand_mark.h"
#include "shared/app_folders.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/shell_open.h"
#include "shared/short_messages.h"
#include "title_bar_theme.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillo::app;

namespace {

TEST(EventGuard, AnExceptionAtAnEventLoopEntryIsShownNotFatal)
{
    // The messages object is a process-wide singleton, so current() holds the latest message
    // shown, and the spy counts both guarded failures below.
    QSignalSpy shown(&ShortMessages::shared(), &ShortMessages::shown);
    bool after = false;
    // Only a positive argument throws, so slot(1) takes the failing path through the guard instead
    // of throwing at the caller.
    auto slot = guarded("QUILLO FFI:", [](int value) {
        if (value > 0) throw std::runtime_error("QuilloEngineBridge já foi descartado (dispose()).");
    });
    slot(1);
    // The text shown is the exception's own what() text, with no prefix added.
    EXPECT_EQ(ShortMessages::shared().current(), QStringLiteral("QuilloEngineBridge já foi descartado (dispose())."));

    // Throws an int, which is not a std::exception; the guard shows a generic text rather than
    // letting it leave the event loop.
    QTimer::singleShot(0, guarded("QUILLO MIDI:", [] { throw 42; }));
    // This timer is queued behind the throwing one with the same zero delay, so it only runs if
    // the throw was contained.
    QTimer::singleShot(0, [&] { after = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(after);  // the event loop went on
    EXPECT_EQ(ShortMessages::shared().current(), QStringLiteral("erro desconhecido"));
    // Two messages: one from slot(1) and one from the thrown int.
    EXPECT_EQ(shown.count(), 2);
    // runGuarded calls the function at once and returns true when nothing was thrown.
    EXPECT_TRUE(runGuarded("QUILLO FFI:", [] {}));
}

TEST(ShellOpen, MissingLocalPathsFailWithoutStartingAnything)
{
    QTemporaryDir dir;
    // A folder that does not exist fails, a file: address is checked as the local path it names,
    // and an empty string fails as well.
    EXPECT_FALSE(shellOpen(dir.filePath(QStringLiteral("no such folder"))));
    EXPECT_FALSE(shellOpen(QStringLiteral("file://") + dir.filePath(QStringLiteral("gone.log"))));
    EXPECT_FALSE(shellOpen(QString()));
}

TEST(AssetBundle, KeysResolveInsideTheDataFolderOnly)
{
    // filePath only computes a path, so this folder does not need to exist.
    const AssetBundle bundle(QStringLiteral("/opt/quillo/bin/data"));
    // A leading "assets/" is dropped before the key is joined to the data folder; keys without it
    // are joined as they are.
    EXPECT_EQ(bundle.filePath(QStringLiteral("assets/branding/quillo_logo_full.png")),
              QStringLiteral("/opt/quillo/bin/data/branding/quillo_logo_full.png"));
    EXPECT_EQ(bundle.filePath(QStringLiteral("cabinet_irs/default_cabinet.wav")),
              QStringLiteral("/opt/quillo/bin/data/cabinet_irs/default_cabinet.wav"));
    // A key that climbs out through ".." or is absolute gives a falsy result instead of a path.
    EXPECT_FALSE(bundle.filePath(QStringLiteral("assets/../../secret")));
    EXPECT_FALSE(bundle.filePath(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(bundle.load(QStringLiteral("assets/branding/missing.png")));
}

TEST(BrandMark, TheLogoFromTheProgramFolderKeepsItsProportions)
{
    // QUILLO_PROGRAM_DIR is fixed when the test is built; ASSERT stops here so the pixmap is never
    // read without a logo.
    const AssetBundle programData(QStringLiteral(QUILLO_PROGRAM_DIR "/data"));
    QuilloBrandMark mark(26, programData);
    ASSERT_TRUE(mark.hasLogo()) << "logo missing from " << QUILLO_PROGRAM_DIR "/data";
    const QPixmap pixmap = mark.pixmap();
    // deviceIndependentSize divides out the device pixel ratio, so the check also holds on
    // high-DPI screens.
    const QSizeF logical = pixmap.deviceIndependentSize();
    EXPECT_NEAR(logical.height(), 26, 0.5);
    // The 476:128 ratio (about 3.72) must survive scaling: at a height of 26 the width is about
    // 96.7.
    EXPECT_NEAR(logical.width() / logical.height(), 476.0 / 128.0, 0.05);

    QTemporaryDir empty;
    // An empty folder holds no logo, so the mark falls back to plain text.
    QuilloBrandMark fallback(26, AssetBundle(empty.path()));
    EXPECT_FALSE(fallback.hasLogo());
    EXPECT_EQ(fallback.text(), QStringLiteral("QUILLO"));
}

TEST(AppFolders, FollowHomeAndTheXdgVariables)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    // With XDG_DATA_HOME unset, the support folder is placed under HOME/.local/share.
    qunsetenv("XDG_DATA_HOME");
    const QString support = AppFolders::applicationSupport();
    qputenv("HOME", oldHome);
    if (!oldData.isNull()) qputenv("XDG_DATA_HOME", oldData);
    EXPECT_EQ(support, home.path() + QStringLiteral("/.local/share/QUILLO/QUILLO Tamiro"));
    // applicationSupport creates the folder as well as naming it.
    EXPECT_TRUE(QFileInfo(support).isDir());
}

TEST(TitleBarTheme, FollowsThePortalPreferenceAndLeavesItAloneWhenUnread)
{
    using quillo::host::titleBarDarkFor;
    // 1 maps to dark. An unread preference (nullopt) gives nullopt instead of false, so a caller
    // can tell "not read" apart from "light".
    EXPECT_EQ(titleBarDarkFor(1u), true);
    EXPECT_EQ(titleBarDarkFor(0u), false);  // no preference
    EXPECT_EQ(titleBarDarkFor(2u), false);  // prefers light
    EXPECT_EQ(titleBarDarkFor(std::nullopt), std::nullopt);
}

}  // namespace
