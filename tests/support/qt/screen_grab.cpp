/*
 * Implements the screen-grab helpers: grabs are written to a folder under the build directory, and
 * the bundled font is installed at most once per process through a function-local static.
 */
#include "qt/screen_grab.h"

#include "design_system/quillo_fonts.h"
#include "shared/asset_bundle.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillo::test {

QString screenGrabFolder()
{
    const QString folder = QStringLiteral(QUILLO_BINARY_DIR "/screens");
    QDir().mkpath(folder);
    return folder;
}

bool useBundledFont()
{
    // The initialiser runs install only on the first call; every later call returns that first
    // result, even when it was false.
    static const bool installed =
        !app::QuilloFonts::install(app::AssetBundle(QStringLiteral(QUILLO_PROGRAM_DIR "/data"))).isEmpty();
    return installed;
}

QString grabPng(QWidget& widget, const QString& name, QSize size)
{
    widget.resize(size);
    widget.show();
    // Several passes, since events handled in one pass can post more, such as layout requests
    // after the resize and show.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QString path = screenGrabFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    const QPixmap pixmap = widget.grab();
    if (!pixmap.save(path, "PNG")) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace quillo::test
