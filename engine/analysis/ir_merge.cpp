#include "ir_merge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillo::analysis {

int32_t mergeImpulseResponses(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                              float* out, int32_t outLength, double* tailDb)
{
    if (second == nullptr || out == nullptr || secondLength <= 0 || outLength <= 0) return 0;
    std::vector<double> full;
    if (first == nullptr || firstLength <= 0) {
        full.assign(second, second + secondLength);
    } else {
        full.assign(static_cast<size_t>(firstLength) + static_cast<size_t>(secondLength) - 1, 0.0);
        for (int32_t i = 0; i < firstLength; ++i) {
            const double a = first[i];
            if (a == 0.0) continue;
            for (int32_t j = 0; j < secondLength; ++j) full[static_cast<size_t>(i + j)] += a * second[j];
        }
    }
    const auto length = static_cast<int32_t>(std::min<size_t>({full.size(), static_cast<size_t>(outLength), 8192}));
    double total = 0.0;
    double kept = 0.0;
    for (size_t i = 0; i < full.size(); ++i) {
        const double e = full[i] * full[i];
        total += e;
        if (i < static_cast<size_t>(length)) kept += e;
    }
    const int32_t fade = std::min(length / 4, int32_t{512});
    for (int32_t i = 0; i < length; ++i) {
        double gain = 1.0;
        const int32_t intoFade = i - (length - fade);
        if (fade > 0 && intoFade >= 0) gain = 0.5 * (1.0 + std::cos(M_PI * (intoFade + 1) / fade));
        out[i] = static_cast<float>(full[static_cast<size_t>(i)] * gain);
    }
    if (tailDb != nullptr) {
        const double beyond = total - kept;
        *tailDb = (beyond > 0.0 && total > 0.0) ? 10.0 * std::log10(beyond / total) : -200.0;
    }
    return length;
}

}  // namespace quillo::analysis
