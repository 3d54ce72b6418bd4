/*
 * Synthesizes seeded guitar audio. guitarTake draws note events (single plucks or strummed chords)
 * and drops those past the end. It then ends each note at the next strike on its string or after 3
 * s, and builds a per-block pitch-drift table. addString sums each note's decaying partials and
 * click, and addBody adds the attack thump and a rustle, all into a double mix. The mix is then
 * scaled to a peak of 0.5. One mt19937 feeds every step in a fixed order, so changing the call
 * order or the number of draws changes every later sample for a seed.
 */
#include "guitar_kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace quillo::test {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr size_t kBlock = 64;  // the drift is updated once a block
constexpr std::array<double, 6> kOpen = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};  // E A D G B E
// B per string, higher on the low strings; addString multiplies it by the take's stiffness.
constexpr std::array<double, 6> kInharmonicity = {1.0e-4, 6e-5, 4e-5, 2.5e-5, 1.5e-5, 1e-5};

// Open-chord shapes, low E first; −1 for a string left out.
constexpr std::array<std::array<int, 6>, 7> kChords = {{
    {0, 2, 2, 1, 0, 0},    // E
    {-1, 0, 2, 2, 2, 0},   // A
    {-1, -1, 0, 2, 3, 2},  // D
    {3, 2, 0, 0, 0, 3},    // G
    {-1, 3, 2, 0, 1, 0},   // C
    {-1, 0, 2, 2, 1, 0},   // Am
    {0, 2, 2, 0, 0, 0},    // Em
}};

struct Note {
    size_t start = 0, end = 0;  // end: when the string is damped or struck again
    int string = 0;
    int fret = 0;
    double velocity = 0.5;
    double pluckAt = 0.15;  // where along the string it was struck, 0..0.5
};

// The string's partials from `note.start` to `note.end`, each decaying at its own
// rate, then a 30 ms damping.
void addString(std::vector<double>& out, const Note& note, double stiffness, const std::vector<double>& ratio,
               double rate, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Equal temperament from the open string: A string, fret 12 gives 110 · 2 = 220 Hz.
    const double f0 = kOpen[static_cast<size_t>(note.string)] * std::pow(2.0, note.fret / 12.0);
    const double b = kInharmonicity[static_cast<size_t>(note.string)] * stiffness;
    // Low notes ring longer: the low E (82.41 Hz) gives about 4.5 s, and 659 Hz gives about 1.95
    // s, inside the 1.5–5 s clamp.
    const double t60Fundamental = std::clamp(4.5 * std::pow(82.0 / f0, 0.4), 1.5, 5.0);
    const size_t fade = static_cast<size_t>(0.03 * rate);
    // The loop runs past note.end by the fade length, but never past the buffer.
    const size_t end = std::min(out.size(), note.end + fade);
    for (int n = 1; n <= 60; ++n) {
        const double f = n * f0 * std::sqrt(1.0 + b * n * n);
        // Partial frequency rises with n, so the first one above the limit (7500 Hz at 48 kHz)
        // ends the series.
        if (f > std::min(7500.0, 0.45 * rate)) break;
        // The sine term silences partials with a node at the pluck point (pluckAt 0.25 removes n =
        // 4, 8, …); 1/n^1.1 rolls off the rest.
        const double amplitude = note.velocity * std::fabs(std::sin(n * std::numbers::pi * note.pluckAt)) / std::pow(n, 1.1);
        const double t60 = t60Fundamental / (1.0 + f / 700.0);
        // Per-sample factor chosen so that decay^(t60·rate) = 10⁻³, a 60 dB drop in t60 seconds; a
        // partial at 700 Hz decays twice as fast as its string's base rate.
        const double decay = std::pow(10.0, -3.0 / (t60 * rate));
        std::complex<double> phasor = std::polar(amplitude, kTwoPi * unit(random));
        for (size_t blockStart = note.start; blockStart < end; blockStart += kBlock) {
            const double r = ratio[blockStart / kBlock];
            // The step is rebuilt each block, so the drift ratio changes pitch only at block
            // boundaries while the phase stays continuous.
            const std::complex<double> step = std::polar(decay, kTwoPi * f * r / rate);
            const size_t blockEnd = std::min(end, blockStart + kBlock);
            for (size_t i = blockStart; i < blockEnd; ++i) {
                double v = phasor.imag();
                // Linear fade from full at note.end to zero after 30 ms.
                if (i >= note.end) v *= 1.0 - static_cast<double>(i - note.end) / static_cast<double>(fade);
                out[i] += v;
                phasor *= step;
            }
            // Stops a partial once it is 120 dB below its start; checked once per block.
            if (std::abs(phasor) < 1e-6 * amplitude) break;
        }
    }
    // The pick: a short bright click.
    std::normal_distribution<double> normal(0.0, 1.0);
    const size_t click = std::min(out.size(), note.start + static_cast<size_t>(0.004 * rate));
    double previous = 0.0;
    for (size_t i = note.start; i < click; ++i) {
        const double white = normal(random);
        const double age = static_cast<double>(i - note.start) / rate;
        // Differencing the white noise brightens it; the click lasts 4 ms with a 1.2 ms time
        // constant.
        out[i] += 0.15 * note.velocity * (white - previous) * std::exp(-age / 0.0012);
        previous = white;
    }
}

// The top's thump on each attack (two low modes) and a faint rustle throughout.
void addBody(std::vector<double>& out, const std::vector<Note>& notes, double rate, std::mt19937& random)
{
    for (const Note& note : notes) {
        const size_t end = std::min(out.size(), note.start + static_cast<size_t>(0.4 * rate));
        for (size_t i = note.start; i < end; ++i) {
            const double t = static_cast<double>(i - note.start) / rate;
            // 0.4 s of two modes at 102 and 215 Hz, fading with a 50 ms time constant.
            out[i] += 0.04 * note.velocity * std::exp(-t / 0.05) * (std::sin(kTwoPi * 102 * t) + 0.6 * std::sin(kTwoPi * 215 * t));
        }
    }
    std::normal_distribution<double> normal(0.0, 1.0);
    const double pole = std::exp(-kTwoPi * 900.0 / rate);
    double low = 0.0;
    for (double& v : out) {
        // One-pole low-pass near 900 Hz over white noise, applied across the whole take.
        low = (1.0 - pole) * normal(random) + pole * low;
        v += 0.004 * low;
    }
}

std::vector<Note> plucked(const GuitarTake& take, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Note> notes;
    for (double t = 0.05; t < take.seconds; t += 0.25 + 0.25 * unit(random)) {
        Note note;
        note.start = static_cast<size_t>(t * take.sampleRate);
        // The min keeps the index within 0..5 even at the top edge of the draw.
        note.string = std::min(5, static_cast<int>(unit(random) * 6));
        note.fret = std::min(12, static_cast<int>(unit(random) * 13));
        note.velocity = 0.4 + 0.6 * unit(random);
        note.pluckAt = 0.08 + 0.2 * unit(random);
        notes.push_back(note);
    }
    return notes;
}

std::vector<Note> strummed(const GuitarTake& take, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Note> notes;
    bool down = true;
    // Strokes alternate down and up.
    for (double t = 0.05; t < take.seconds; t += 0.5 + 0.5 * unit(random), down = !down) {
        const auto& shape = kChords[std::min(kChords.size() - 1, static_cast<size_t>(unit(random) * kChords.size()))];
        const double velocity = 0.5 + 0.5 * unit(random);
        const double spread = 0.006 + 0.004 * unit(random);
        int struck = 0;
        for (int k = 0; k < 6; ++k) {
            // Down strokes go from the low E up; up strokes go from the high E down.
            const int s = down ? k : 5 - k;
            if (shape[static_cast<size_t>(s)] < 0) continue;
            Note note;
            // struck counts only strings played, so muted strings leave no gap: an A chord with a
            // spread of 0.008 starts at t, t+0.008, …
            note.start = static_cast<size_t>((t + spread * struck++) * take.sampleRate);
            note.string = s;
            note.fret = shape[static_cast<size_t>(s)];
            note.velocity = velocity * (0.7 + 0.3 * unit(random)) * (down ? 1.0 : 0.7);
            note.pluckAt = 0.1 + 0.1 * unit(random);
            notes.push_back(note);
        }
    }
    return notes;
}
}  // namespace

std::vector<float> guitarTake(const GuitarTake& take)
{
    const auto length = static_cast<size_t>(std::max(0.0, take.seconds * take.sampleRate));
    std::vector<double> mix(length, 0.0);
    std::mt19937 random(take.seed);
    std::vector<Note> notes = take.style == GuitarStyle::kPlucked ? plucked(take, random) : strummed(take, random);
    // Strummed spreads can push late strings past the buffer; these notes are dropped.
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const Note& n) { return n.start >= length; }), notes.end());
    // A string rings until it is struck again (or for at most 3 s).
    for (size_t i = 0; i < notes.size(); ++i) {
        notes[i].end = std::min(length, notes[i].start + static_cast<size_t>(3.0 * take.sampleRate));
        for (size_t j = i + 1; j < notes.size(); ++j)
            if (notes[j].string == notes[i].string) {
                // Cut at the first later note in the list on the same string.
                notes[i].end = std::min(notes[i].end, notes[j].start);
                break;
            }
    }

    // The extra entry covers blockStart / kBlock for a partial last block.
    std::vector<double> ratio(length / kBlock + 1);
    for (size_t k = 0; k < ratio.size(); ++k) {
        const double t = static_cast<double>(k * kBlock) / take.sampleRate;
        // With driftCents of 10, the ratio swings between 2^(−10/1200) and 2^(10/1200) over a 1.6
        // s period.
        ratio[k] = std::pow(2.0, take.driftCents * std::sin(kTwoPi * t / 1.6) / 1200.0);
    }
    for (const Note& note : notes) addString(mix, note, take.stiffness, ratio, take.sampleRate, random);
    addBody(mix, notes, take.sampleRate, random);

    // Starting at 1e-12 keeps the division finite for a silent or empty mix.
    double peak = 1e-12;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<float>(0.5 * mix[i] / peak);
    return out;
}

}  // namespace quillo::test
