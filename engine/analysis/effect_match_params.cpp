/*
 * Converts effect settings to and from a flat array of doubles, and maps metric indices onto a
 * result's grouped fields. Both conversions walk the fields through one visitor, so their order
 * cannot drift apart. Debug printing goes to stderr only when an environment variable was present
 * at the first check.
 */
#include "effect_match_params.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace quillo::analysis {

namespace {
// This order is the array layout: it visits 21 fields, and inserting or moving one shifts every
// later index for both conversions.
template <typename Params, typename Visit>
void visitFields(Params& p, Visit&& visit)
{
    visit(p.delayOn);
    visit(p.delayTimeMs);
    visit(p.delayFeedbackPercent);
    visit(p.delayMixPercent);
    visit(p.delayLevelDb);
    visit(p.delayFeedbackHighCutHz);
    visit(p.delayFeedbackLowCutHz);
    visit(p.chorusOn);
    visit(p.chorusRateHz);
    visit(p.chorusDepthPercent);
    visit(p.chorusMixPercent);
    visit(p.chorusStereoWidthPercent);
    visit(p.chorusLevelDb);
    visit(p.reverbOn);
    visit(p.reverbDecayMs);
    visit(p.reverbPreDelayMs);
    visit(p.reverbMixPercent);
    visit(p.reverbLevelDb);
    visit(p.reverbDampingPercent);
    visit(p.reverbHighCutHz);
    visit(p.reverbLowCutHz);
}
}  // namespace

EffectMatchParams EffectMatchParams::fromArray(const double* values) noexcept
{
    EffectMatchParams p;
    if (values == nullptr) return p;
    int i = 0;
    // Reads exactly one value per visited field. A bool is true only above 0.5, so 0.5 reads as
    // false and 1 as true; a null array gives the defaults.
    visitFields(p, [&](auto& field) {
        const double v = values[i++];
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, bool>) field = v > 0.5;
        else field = v;
    });
    return p;
}

std::array<double, EffectMatchParams::kCount> EffectMatchParams::toArray() const noexcept
{
    std::array<double, kCount> out{};
    int i = 0;
    visitFields(*this, [&](const auto& field) {
        // Bools are written as 1.0 or 0.0, which fromArray reads back unchanged.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, bool>) out[static_cast<size_t>(i++)] = field ? 1.0 : 0.0;
        else out[static_cast<size_t>(i++)] = field;
    });
    return out;
}

double EffectMatchResult::metric(int index) const noexcept
{
    // Indices 0..5 and 7..11 are stored arrays, 6 is the note code, 12 is the refined flag and 13
    // the elapsed time; any other index reads 0.
    if (index >= 0 && index <= 5) return metrics0to5[index];
    if (index == 6) return noteValueCode;
    if (index >= 7 && index <= 11) return metrics7to11[index - 7];
    if (index == 12) return refined ? 1.0 : 0.0;
    if (index == 13) return elapsedMs;
    return 0.0;
}

void EffectMatchResult::setMetric(int index, double value) noexcept
{
    // Integer fields truncate toward zero (6.9 stores 6), refined is set by any nonzero value, and
    // out-of-range indices are ignored.
    if (index >= 0 && index <= 5) metrics0to5[index] = value;
    else if (index == 6) noteValueCode = static_cast<int32_t>(value);
    else if (index >= 7 && index <= 11) metrics7to11[index - 7] = value;
    else if (index == 12) refined = value != 0.0;
    else if (index == 13) elapsedMs = static_cast<int32_t>(value);
}

std::array<double, EffectMatchResult::kMetricCount> EffectMatchResult::metricArray() const noexcept
{
    std::array<double, kMetricCount> out{};
    for (int i = 0; i < kMetricCount; ++i) out[static_cast<size_t>(i)] = metric(i);
    return out;
}

long long elapsedMs(AnalysisClock::time_point start) noexcept
{
    // Whole milliseconds, truncated toward zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(AnalysisClock::now() - start).count();
}

bool emDebugEnabled() noexcept
{
    // Read once per process: a variable set later changes nothing.
    static const bool enabled = std::getenv("QUILLO_EM_DEBUG") != nullptr;  // thread-safe initialisation
    return enabled;
}

void emDebugPrint(const char* format, ...) noexcept
{
    // The format and arguments follow printf rules; nothing is formatted when debugging is off.
    if (!emDebugEnabled()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace quillo::analysis
