#pragma once
// The settings, options and result that the effect-match analysis and its stages
// exchange, and the two small helpers they share for timing and debug lines.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace quillo::analysis {

// Settings of the engine's delay, chorus and reverb, in the order of the 21-value
// array exchanged through the exported function. The defaults are the nodes' own.
struct EffectMatchParams {
    static constexpr int kCount = 21;

    bool delayOn = false;
    double delayTimeMs = 350;
    double delayFeedbackPercent = 35;
    double delayMixPercent = 30;
    double delayLevelDb = 0;
    double delayFeedbackHighCutHz = 12000;
    double delayFeedbackLowCutHz = 60;
    bool chorusOn = false;
    double chorusRateHz = 0.8;
    double chorusDepthPercent = 40;
    double chorusMixPercent = 35;
    double chorusStereoWidthPercent = 70;
    double chorusLevelDb = 0;
    bool reverbOn = false;
    double reverbDecayMs = 1800;
    double reverbPreDelayMs = 15;
    double reverbMixPercent = 30;
    double reverbLevelDb = 0;
    double reverbDampingPercent = 40;
    double reverbHighCutHz = 8000;
    double reverbLowCutHz = 150;

    // A flag is on when its value is above 0.5; flags are written as 1.0 or 0.0.
    static EffectMatchParams fromArray(const double* values) noexcept;
    std::array<double, kCount> toArray() const noexcept;
};

struct EffectMatchOptions {
    double referenceRate = 48000;
    double playedRate = 48000;
    bool live = false;  // the two takes were recorded together
    EffectMatchParams current;
};

struct EffectMatchResult {
    static constexpr int kMetricCount = 14;

    bool ok = false;
    std::string message;  // UTF-8
    EffectMatchParams suggested;
    double metrics0to5[6] = {0, 0, 0, 0, 0, 0};  // confidences, delay time, second echo, tempo
    int32_t noteValueCode = 0;                   // metric 6
    double metrics7to11[5] = {0, 0, 0, 0, 0};    // reverb time, pre-delay, chorus centre, distances
    bool refined = false;                        // metric 12
    int32_t elapsedMs = 0;                       // metric 13

    // Metric i (0..13) as the exported function hands it out.
    double metric(int index) const noexcept;
    void setMetric(int index, double value) noexcept;
    std::array<double, kMetricCount> metricArray() const noexcept;
};

using AnalysisClock = std::chrono::steady_clock;

// Whole milliseconds since `start`, truncated.
long long elapsedMs(AnalysisClock::time_point start) noexcept;

// printf to stderr, only when QUILLO_EM_DEBUG was set at the first call of the process.
void emDebugPrint(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
bool emDebugEnabled() noexcept;

}  // namespace quillo::analysis
