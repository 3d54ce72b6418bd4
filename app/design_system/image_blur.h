#pragma once
// A soft blur for glows drawn with QPainter, which has no blur of its own:
// three box passes per axis, close to a Gaussian of the given sigma. The
// image keeps its size; what spreads past the edges is lost, so leave a margin.
#include <QImage>

namespace quillo::app {

// `image` becomes ARGB32 premultiplied. A sigma below 0.5 pixel changes nothing.
void blurImage(QImage& image, double sigma);

}  // namespace quillo::app
