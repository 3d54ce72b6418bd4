/*
 * Registers both bundled font files with Qt's font database and, only when both load, makes their
 * family the application font at 14 pixels. A missing or unreadable file stops at once with a
 * warning and an empty result, leaving the previous font.
 */
#include "design_system/quillo_fonts.h"

#include "shared/asset_bundle.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace quillo::app {

QString QuilloFonts::install(const AssetBundle& assets)
{
    // The regular file is registered first, so if the bold one then fails, the regular stays
    // registered even though the font is not switched.
    for (const char* key : {kRegularAsset, kBoldAsset}) {
        const auto bytes = assets.load(QString::fromLatin1(key));
        if (!bytes) {
            qWarning().noquote() << "QUILLO DEBUG: fonte ausente:" << key;
            return {};
        }
        // Registering the same file twice gives a second id for the same family: harmless.
        if (QFontDatabase::addApplicationFontFromData(*bytes) < 0) {
            qWarning().noquote() << "QUILLO DEBUG: fonte ilegivel:" << key;
            return {};
        }
    }
    const QString family = QString::fromLatin1(kFamily);
    QFont font(family);
    font.setPixelSize(14);
    // Asks for no hinting, so glyphs follow their outlines rather than the pixel grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    QGuiApplication::setFont(font);
    return family;
}

QString QuilloFonts::install() { return install(AssetBundle::shared()); }

}  // namespace quillo::app
