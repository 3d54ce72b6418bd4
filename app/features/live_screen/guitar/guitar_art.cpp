/*
 * Draws guitar pictures and lights the pickups the chosen position uses. Catalogue pictures are
 * read from the asset bundle and cached by key; the player's own photo is cached by path. The glow
 * runs in three steps: litPickups picks pickup rectangles from the look, strokes turns them into
 * frames sized to the picture, and paint draws a blurred band plus a solid line. The widget only
 * stores model and position and hands drawing to the static paintArt, which other widgets can call
 * directly.
 */
#include "features/live_screen/guitar/guitar_art.h"

#include "design_system/image_blur.h"
#include "features/rig/my_guitar_photo.h"
#include "shared/asset_bundle.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillo::app {
namespace {

// Shared by every widget; setAssetBundle replaces the source and empties the picture cache.
const AssetBundle* g_assets = nullptr;
QHash<QString, QImage> g_pictures;

const QImage& assetImage(const QString& key)
{
    // A missing file or unreadable image is cached as a null QImage, so it is not looked up again
    // until the cache is cleared.
    auto found = g_pictures.find(key);
    if (found == g_pictures.end()) {
        QImage image;
        if (const auto path = (g_assets ? *g_assets : AssetBundle::shared()).filePath(key)) image.load(*path);
        found = g_pictures.insert(key, image);
    }
    return *found;
}

// The photo last read, by path: a new path reads a new picture.
struct PhotoCache {
    QString path;
    QImage image;
};

// Scales the image to fit while keeping its aspect ratio, then centres it. For example, a 200×100
// image in a 110×110 box is drawn at 110×55, 27.5 down from the top. A null image draws nothing.
void drawFitted(QPainter& painter, const QImage& image, const QRectF& box)
{
    if (image.isNull()) return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.drawImage(target, image);
}

}  // namespace

std::vector<QuilloPickupRect> PickupGlowGeometry::litPickups(const QuilloGuitarLook& look, std::optional<int> position)
{
    // Positions are 1-based: position 2 uses litGroups[1]. Zero, negatives or numbers above the
    // group count light nothing.
    if (!position || *position < 1 || *position > static_cast<int>(look.litGroups.size())) return {};
    std::vector<QuilloPickupRect> lit;
    for (int index : look.litGroups[static_cast<std::size_t>(*position - 1)])
        lit.push_back(look.pickups[static_cast<std::size_t>(index)]);
    return lit;
}

std::vector<PickupGlowStroke> PickupGlowGeometry::strokes(const std::vector<QuilloPickupRect>& pickups, QSizeF picture)
{
    // Pickup rectangles are fractions of the picture: cx and cy are centres, w and h are sizes.
    // `a` is 1% of the height. For a 550×210 picture, a = 2.1, so a pickup with cx 0.5 and w 0.1
    // gets left = 275 − 27.5 − 3.15 = 244.35, and the line width is max(3.36, 1.2) = 3.36.
    const double w = picture.width(), h = picture.height(), a = h / 100.0;
    std::vector<PickupGlowStroke> out;
    for (const QuilloPickupRect& p : pickups) {
        const double left = p.cx * w - p.w * w / 2 - 1.5 * a, right = p.cx * w + p.w * w / 2 + 1.5 * a;
        const double top = p.cy * h - p.h * h / 2 - 1.5 * a, bottom = p.cy * h + p.h * h / 2 + 1.5 * a;
        out.push_back({QRectF(QPointF(left, top), QPointF(right, bottom)), 3 * a, 5 * a, 4 * a, std::max(1.6 * a, 1.2)});
    }
    return out;
}

void PickupGlowGeometry::paint(QPainter& painter, const std::vector<PickupGlowStroke>& strokes, const QRectF& picture)
{
    if (strokes.empty() || picture.isEmpty()) return;
    const QColor amber = QColor::fromRgba(kAmber);
    // The soft band is drawn into an image with room for the blur to spread.
    const double margin = std::ceil(strokes.front().glowSigma * 3 + strokes.front().glowWidth);
    // The band image is made at device pixels and the blur sigma is scaled to match, so the glow
    // is equally soft on high-density screens.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage glow(QSize(static_cast<int>(std::ceil((picture.width() + 2 * margin) * dpr)),
                      static_cast<int>(std::ceil((picture.height() + 2 * margin) * dpr))),
                QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.scale(dpr, dpr);
        // Shifts picture coordinates into the padded image so the outlines land inside it with
        // room left over for the blur.
        g.translate(margin, margin);
        QColor soft = amber;
        soft.setAlphaF(static_cast<float>(kGlowOpacity));
        for (const PickupGlowStroke& s : strokes) {
            g.setPen(QPen(soft, s.glowWidth));
            g.setBrush(Qt::NoBrush);
            g.drawRoundedRect(s.outline, s.radius, s.radius);
        }
    }
    blurImage(glow, strokes.front().glowSigma * dpr);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn back offset by the margin, so the blurred band lines up with the picture again.
    painter.drawImage(QRectF(picture.left() - margin, picture.top() - margin, picture.width() + 2 * margin,
                             picture.height() + 2 * margin),
                      glow);
    // The solid lines go on top of the glow, in picture coordinates.
    painter.translate(picture.topLeft());
    for (const PickupGlowStroke& s : strokes) {
        painter.setPen(QPen(amber, s.lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(s.outline, s.radius, s.radius);
    }
    painter.restore();
}

QuilloGuitarArt::QuilloGuitarArt(int model, std::optional<int> position, QWidget* parent)
    : QWidget(parent), m_model(model), m_position(position)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&QuilloMyGuitarPhoto::instance(), &QuilloMyGuitarPhoto::fileChanged, this, [this] {
        // Only a widget showing the own guitar repaints when the photo file changes.
        if (m_model == GuitarCatalogue::kOwnGuitar) update();
    });
}

void QuilloGuitarArt::setGuitar(int model, std::optional<int> position)
{
    // Nothing changed, so no repaint.
    if (model == m_model && position == m_position) return;
    m_model = model;
    m_position = position;
    update();
}

QRectF QuilloGuitarArt::pictureBox(const QRectF& area)
{
    // Fits a 55:21 shape into the area and centres it. For example, a 550×300 area gives 550×210,
    // starting 45 down from the top.
    QSizeF size(QuilloGuitarLook::kAspectRatio, 1.0);
    size.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void QuilloGuitarArt::setAssetBundle(const AssetBundle* assets)
{
    g_assets = assets;
    // Cleared so that pictures read from the previous bundle are not reused.
    g_pictures.clear();
}

std::optional<QImage> QuilloGuitarArt::ownPhoto()
{
    QuilloMyGuitarPhoto::ensureLoaded();
    const std::optional<QString> file = QuilloMyGuitarPhoto::file();
    if (!file) return std::nullopt;
    // A single cache for all calls; the photo is read again only when the path changes.
    static PhotoCache cache;
    if (cache.path != *file) {
        QImageReader reader(*file);
        // Applies the image's stored orientation, so photos taken with a rotated camera appear
        // upright.
        reader.setAutoTransform(true);
        cache.image = reader.read();
        cache.path = *file;
    }
    // An unreadable photo stays cached as null and gives nullopt, so the default picture is drawn
    // instead.
    if (cache.image.isNull()) return std::nullopt;
    return cache.image;
}

void QuilloGuitarArt::paintArt(QPainter& painter, const QRectF& area, int model, std::optional<int> position)
{
    const QRectF box = pictureBox(area);
    const QuilloGuitarLook& look = GuitarCatalogue::lookOf(model);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The own guitar is fitted at its own aspect ratio and is never lit; catalogue pictures below
    // are stretched to fill the 55:21 box.
    if (model == GuitarCatalogue::kOwnGuitar) {
        const std::optional<QImage> photo = ownPhoto();
        drawFitted(painter, photo ? *photo : assetImage(look.imageAsset), box);
        painter.restore();
        return;
    }
    const QImage& image = assetImage(look.imageAsset);
    if (!image.isNull()) painter.drawImage(box, image);
    // Restored before the glow is drawn, because paint saves and restores the painter state
    // itself.
    painter.restore();
    PickupGlowGeometry::paint(painter, PickupGlowGeometry::strokes(PickupGlowGeometry::litPickups(look, position), box.size()),
                              box);
}

int QuilloGuitarArt::heightForWidth(int width) const
{
    // For example, width 220 gives 220 × 21 / 55 = 84, so the size hint is 220×84.
    return static_cast<int>(std::lround(width / QuilloGuitarLook::kAspectRatio));
}

QSize QuilloGuitarArt::sizeHint() const { return {220, heightForWidth(220)}; }

void QuilloGuitarArt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintArt(painter, QRectF(rect()), m_model, m_model == GuitarCatalogue::kOwnGuitar ? std::nullopt : m_position);
}

}  // namespace quillo::app
