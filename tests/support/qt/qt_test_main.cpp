// GoogleTest with one QApplication for the whole run (offscreen under ctest),
// configured as the program configures it, with the bundled font.
#include "core/quillo_app.h"
#include "qt/screen_grab.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quillo::app::QuilloApp::configure(app);
    quillo::test::useBundledFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
