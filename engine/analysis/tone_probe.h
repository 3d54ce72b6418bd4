#pragma once
// The tone probe: loads one amplifier model file through the model kit, times the
// load, measures the CPU cost per sample at three block sizes, plays a plucked
// phrase, silence and a 196 Hz sine through it, and reports everything as one
// line of JSON. The console program and the engine library each run their own copy.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillo::analysis {

// What tells the two copies apart: the version they report, and the longest line
// they may write (0 = no limit).
struct ToneProbeFlavour {
    const char* version;
    size_t maxLineBytes;
};
inline constexpr ToneProbeFlavour kConsoleToneProbe{"tone-probe-3", 0};
inline constexpr ToneProbeFlavour kLibraryToneProbe{"tone-probe-3-android", 2047};

// Runs the probe on the model at `modelPath` on the calling thread and returns
// exactly one JSON line ending in a newline. Every failure (a missing or refused
// file, an error while loading or measuring) is reported in the line; only a lack
// of memory for the line itself can throw.
std::string runToneProbe(const std::filesystem::path& modelPath, const ToneProbeFlavour& flavour);

// The pieces of the probe, open for testing.
namespace probe {

inline constexpr int32_t kSampleRate = 48000;

struct SignalStats {
    double peak = 0.0;   // largest absolute finite sample
    double rms = 0.0;
    double dc = 0.0;     // mean
    double acRms = 0.0;  // RMS without the mean
    int64_t nonFinite = 0;
};

// Statistics of samples[start…]; infinite and NaN samples are only counted. A
// start at or beyond the end gives all zeros.
SignalStats signalStats(const std::vector<float>& samples, size_t start);

// A plucked-string phrase at 48 kHz: one Karplus–Strong pluck every half second
// over eight guitar pitches, from a fixed noise seed, scaled to a peak of 0.2512.
std::vector<float> pluckSignal(double seconds);

// The share of the power between 60 Hz and 16 kHz that lies more than 12 Hz away
// from every harmonic of f0, in dB, measured on Hann-windowed 16384-point frames
// from the second second on. -200 when there is no such power; NaN when the
// signal is shorter than 48000 + 16384 samples.
double inharmonicDb(const std::vector<float>& samples, double f0);

// A number as the line writes it: four decimals with a point whatever the
// locale, or null when it is infinite or NaN.
void appendNumber(std::string& line, double value);

// `text` escaped byte by byte for a JSON string: \t \n \r \" \\ by name, other
// control bytes as \u00XX, everything else (UTF-8 included) unchanged.
void appendEscaped(std::string& line, std::string_view text);

}  // namespace probe
}  // namespace quillo::analysis
