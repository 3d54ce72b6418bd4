#pragma once
// The picture of a guitar model, with the pickups that the chosen pickup
// position uses lit in amber. Model 0, the player's own guitar, shows the
// player's photo when there is one (never lit); an unreadable photo shows the
// default picture. The widget keeps the picture at 55:21, as large as it fits.
#include "features/rig/guitar_catalogue.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace quillo::app {

class AssetBundle;

// One lit pickup's frame on a picture of a given size (a = height / 100).
struct PickupGlowStroke {
    QRectF outline;    // the pickup grown by 1.5a on every side
    double radius;     // of the corners: 3a
    double glowWidth;  // the soft amber band: 5a, blurred with sigma 4a
    double glowSigma;
    double lineWidth;  // the solid amber line: max(1.6a, 1.2)
    bool operator==(const PickupGlowStroke&) const = default;
};

class PickupGlowGeometry {
public:
    static constexpr QRgb kAmber = 0xFFE0B252u;
    static constexpr double kGlowOpacity = 0.6;

    // The pickups a position lights: 1 the saddle, 2 both, 3 the soundhole;
    // none for no position or any other number.
    static std::vector<QuilloPickupRect> litPickups(const QuilloGuitarLook& look, std::optional<int> position);
    static std::vector<PickupGlowStroke> strokes(const std::vector<QuilloPickupRect>& pickups, QSizeF picture);
    // Draws the frames over a picture that fills `picture`.
    static void paint(QPainter& painter, const std::vector<PickupGlowStroke>& strokes, const QRectF& picture);
};

class QuilloGuitarArt : public QWidget {
    Q_OBJECT
public:
    QuilloGuitarArt(int model, std::optional<int> position, QWidget* parent = nullptr);

    void setGuitar(int model, std::optional<int> position);
    int model() const { return m_model; }
    std::optional<int> position() const { return m_position; }

    // The largest 55:21 box centred in `area`.
    static QRectF pictureBox(const QRectF& area);
    // Draws a model's picture (and its lit pickups) into the 55:21 box of `area`.
    static void paintArt(QPainter& painter, const QRectF& area, int model, std::optional<int> position);
    // What model 0 shows: the own photo when it can be read, else nothing
    // (the default picture). Calls QuilloMyGuitarPhoto::ensureLoaded().
    static std::optional<QImage> ownPhoto();
    // Where the pictures are read from: the program's data folder unless a
    // test names another (nullptr: back to the program's).
    static void setAssetBundle(const AssetBundle* assets);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_model;
    std::optional<int> m_position;
};

}  // namespace quillo::app
