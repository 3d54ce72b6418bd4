#include "ir_merge.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillo::analysis {

namespace {
constexpr int64_t kMaxMergedLength = 8192;  // the longest response the cabinet slot takes
constexpr int64_t kMaxFade = 512;
}  // namespace

int32_t mergeImpulseResponses(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                              float* out, int32_t outLength, double* tailDb)
{
    if (second == nullptr || out == nullptr || secondLength <= 0 || outLength <= 0) return 0;
    if (first == nullptr || firstLength <= 0) {
        const int32_t n = std::min(outLength, secondLength);
        std::copy_n(second, n, out);
        return n;
    }

    const int64_t full = int64_t{firstLength} + secondLength - 1;
    std::vector<double> y(static_cast<size_t>(full), 0.0);
    for (int64_t i = 0; i < firstLength; ++i) {
        const double a = first[i];
        if (a == 0.0) continue;
        double* row = y.data() + i;
        for (int64_t j = 0; j < secondLength; ++j) row[j] += a * second[j];
    }

    const int64_t cut = std::min({int64_t{outLength}, kMaxMergedLength, full});
    if (tailDb != nullptr) {
        double beyond = 0.0;
        double total = 0.0;
        for (int64_t i = 0; i < full; ++i) {
            const double e = y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
            total += e;
            if (i >= cut) beyond += e;
        }
        *tailDb = (beyond > 0.0 && total > 0.0) ? 10.0 * std::log10(beyond / total) : -200.0;
    }
    if (cut < full) {
        // The first faded sample keeps its value; the gain falls towards 0 at the last kept one.
        const int64_t fade = std::min(cut / 4, kMaxFade);
        for (int64_t j = cut - fade; j < cut; ++j)
            y[static_cast<size_t>(j)] *= 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - cut + fade) /
                                                               static_cast<double>(fade));
    }
    for (int64_t i = 0; i < cut; ++i) out[i] = static_cast<float>(y[static_cast<size_t>(i)]);
    return static_cast<int32_t>(cut);
}

}  // namespace quillo::analysis
