// GoogleTest with one QApplication for the whole run (offscreen under ctest),
// configured as the program configures it, with the bundled font.
#include "core/quillo_app.h"
#include "design_system/snack_bar.h"
#include "qt/screen_grab.h"
#include "shared/shared_provider.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the screens share for the whole process starts each test as new: no
// message left on the snack bar by an earlier test (a timer that fires late on
// a busy machine), no shared bridge or other provided object kept from it.
class SharedStateReset final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { quillo::app::SnackBar::shared().dismiss(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quillo::app::SharedProviderRegistry::disposeAll();
        quillo::app::SnackBar::shared().dismiss();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every run starts from an empty home: a suite run again (ctest --repeat) or
    // beside another must not find the libraries, shows and settings an earlier
    // run left behind.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("HOME", home.path().toLocal8Bit());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) qunsetenv(name);
    }
    QApplication app(argc, argv);
    quillo::app::QuilloApp::configure(app);
    quillo::test::useBundledFont();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SharedStateReset);
    return RUN_ALL_TESTS();
}
