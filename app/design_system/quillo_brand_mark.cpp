/*
 * Builds a fixed-height label that shows either the logo image from the asset bundle, scaled to
 * that height, or the product name as styled text when the image cannot be loaded. hasLogo reports
 * which of the two was chosen.
 */
#include "design_system/quillo_brand_mark.h"

#include "design_system/quillo_theme.h"
#include "shared/asset_bundle.h"

#include <QImage>
#include <QPixmap>

#include <cmath>

namespace quillo::app {

QuilloBrandMark::QuilloBrandMark(double height, QWidget* parent)
    : QuilloBrandMark(height, AssetBundle::shared(), parent)
{
}

QuilloBrandMark::QuilloBrandMark(double height, const AssetBundle& assets, QWidget* parent) : QLabel(parent)
{
    // The height is rounded and kept at one pixel or more, so scaling never asks for a zero-height
    // image.
    const int logical = std::max(1, static_cast<int>(std::lround(height)));
    QImage image;
    if (const auto bytes = assets.load(QString::fromLatin1(kLogoAsset))) image.loadFromData(*bytes, "PNG");
    if (!image.isNull()) {
        // Scale for the screen's pixel ratio so the logo stays sharp when Qt scales the window.
        const qreal ratio = devicePixelRatioF();
        // Example: height 32 at ratio 2 scales the image to 64 device pixels, shown in 32 logical
        // ones.
        QPixmap pixmap = QPixmap::fromImage(image.scaledToHeight(std::max(1, static_cast<int>(std::lround(logical * ratio))),
                                                                 Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        setPixmap(pixmap);
        m_hasLogo = true;
    } else {
        setTextFormat(Qt::PlainText);
        setText(QStringLiteral("QUILLO"));
        const QuilloTheme& theme = QuilloTheme::dark();
        setStyleSheet(QStringLiteral("color: %1; font-weight: 800; font-size: %2px; letter-spacing: 2px;")
                          .arg(theme.primary.name())
                          .arg(std::max(8, static_cast<int>(logical * 0.8))));
    }
    setFixedHeight(logical);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace quillo::app
