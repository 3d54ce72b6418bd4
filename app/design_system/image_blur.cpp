/*
 * Blurs an image in place by running a sliding-window box average three times, each pass over
 * every row and then every column. boxLine keeps a running sum per channel, so each pixel costs
 * the same whatever the radius. Premultiplied pixels keep colour from bleeding out of transparent
 * areas.
 */
#include "design_system/image_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quillo::app {
namespace {

// One box pass of radius r over `count` contiguous 4-channel pixels.
void boxLine(const uchar* in, uchar* out, int count, int r)
{
    // Pixels past either end count as zero, yet the sum is always divided by the full window, so
    // the edges fade toward transparent.
    const int window = 2 * r + 1;
    int sum[4] = {0, 0, 0, 0};
    // Primes the sum with the window around pixel 0, which covers pixels 0 to r.
    for (int i = 0; i <= r && i < count; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += in[i * 4 + c];
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = static_cast<uchar>(sum[c] / window);
        const int leaving = i - r, entering = i + r + 1;
        if (leaving >= 0)
            for (int c = 0; c < 4; ++c) sum[c] -= in[leaving * 4 + c];
        if (entering < count)
            for (int c = 0; c < 4; ++c) sum[c] += in[entering * 4 + c];
    }
}

}  // namespace

void blurImage(QImage& image, double sigma)
{
    // The negated test also rejects a NaN sigma.
    if (!(sigma >= 0.5) || image.isNull()) return;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of this radius spread about as far as the Gaussian.
    const int r = std::max(1, static_cast<int>(std::lround(sigma * 0.9)));
    const int w = image.width(), h = image.height();
    // One buffer pair sized for the longer side serves both rows and columns.
    std::vector<uchar> in(static_cast<std::size_t>(std::max(w, h)) * 4), out(in.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            boxLine(row, out.data(), w, r);
            std::memcpy(row, out.data(), static_cast<std::size_t>(w) * 4);
        }
        for (int x = 0; x < w; ++x) {
            // A column is gathered into contiguous memory because boxLine expects adjacent pixels,
            // and scan lines are contiguous only along a row.
            for (int y = 0; y < h; ++y) std::memcpy(&in[static_cast<std::size_t>(y) * 4], image.scanLine(y) + x * 4, 4);
            boxLine(in.data(), out.data(), h, r);
            for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y) + x * 4, &out[static_cast<std::size_t>(y) * 4], 4);
        }
    }
}

}  // namespace quillo::app
