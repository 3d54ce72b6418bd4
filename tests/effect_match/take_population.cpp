/*
 * Builds random but reproducible guitar-like takes and applies test rooms, echoes and choruses to
 * them. A Playing (drawn from a variant and seed) sets the style, note ends, string model and
 * register. score turns it into a list of Notes, and play renders each Note through a Voice, one
 * of four string models, into a double buffer. take adds the optional body resonance, an optional
 * room, peak normalisation and noise, in that order. Every random value comes from a Draw seeded
 * from the caller's seed, so changing how many draws any step makes shifts every later draw of
 * that take.
 */
#include "take_population.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>

namespace quillo::test::population {

namespace {

constexpr double kPi = std::numbers::pi;

// SplitMix64, and uniform and normal draws made from it.
class Draw {
public:
    // The seed is scrambled before use, so nearby seeds such as 1 and 2 do not start from nearby
    // states.
    explicit Draw(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits times 2⁻⁵³ give a double in [0, 1) with every value equally spaced.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double between(double a, double b) { return a + (b - a) * uniform(); }
    double logBetween(double a, double b) { return a * std::pow(b / a, uniform()); }
    // The clamp keeps the result at most n − 1, even if rounding ever gave n.
    int below(int n) { return std::min(n - 1, static_cast<int>(uniform() * n)); }
    bool chance(double p) { return uniform() < p; }
    double sign() { return chance(0.5) ? -1.0 : 1.0; }
    double normal()
    {
        // Box–Muller from two uniforms. u1 is kept at 1e-300 or above, so log never sees 0.
        const double u1 = std::max(uniform(), 1e-300), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    uint64_t state_;
};

// Zero or negative times map to sample 0.
size_t at(double seconds) { return seconds > 0 ? static_cast<size_t>(seconds * kRate) : 0; }
// Equal temperament with MIDI 69 at 440 Hz. For example, note 40 gives about 82.4 Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// ---- The strings --------------------------------------------------------------------

// One sounding note; next() gives its samples from the pluck on.
class Voice {
public:
    virtual ~Voice() = default;
    virtual float next() = 0;
    // From now on the string is damped (a finger or the palm on it): it falls 60 dB in `t60`.
    virtual void damp(double t60) = 0;
};

// The initial displacement of a string `n` samples long: noise smoothed by the
// brightness, plucked at `position` of its length (the comb of the pluck point), no DC.
std::vector<float> excitation(size_t n, double brightness, double position, Draw& draw)
{
    // One draw per sample from `draw`, so the excitation length also sets how many draws later
    // steps see.
    std::vector<float> x(n);
    double smooth = 0.0;
    // The one-pole smoothing coefficient grows with brightness. Brightness 0 gives 0.08 (heavily
    // smoothed, dark) and 1 gives 0.98 (almost raw noise).
    const double a = 0.08 + 0.9 * brightness * brightness;
    for (float& v : x) {
        smooth += a * (draw.between(-1.0, 1.0) - smooth);
        v = static_cast<float>(smooth);
    }
    // The comb subtracts a copy shifted by the pluck position, circularly. shift is at least 1, so
    // y is never identically zero by construction. For n = 100 and position 0.2, shift is 20.
    const size_t shift = std::max<size_t>(1, static_cast<size_t>(position * static_cast<double>(n)));
    std::vector<float> y(n);
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i) {
        y[i] = x[i] - x[(i + shift) % n];
        mean += y[i];
    }
    mean /= static_cast<double>(n);
    // Starting the peak at 1e-9 keeps the division finite if every sample is zero. The result
    // peaks at magnitude 1.
    double peak = 1e-9;
    for (float& v : y) {
        v = static_cast<float>(v - mean);
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    for (float& v : y) v = static_cast<float>(v / peak);
    return y;
}

// The classic loop: a delay line of one period (rounded to whole samples) whose output
// is averaged with the previous one and scaled by the loss per pass.
class KsAveraged final : public Voice {
public:
    // gain_ is the per-pass loss given directly. hz_ is kept only to convert a damping time into a
    // per-pass gain.
    KsAveraged(double hz, double loss, const std::vector<float>& line) : line_(line), gain_(static_cast<float>(loss)), hz_(hz) {}
    float next() override
    {
        const float out = line_[pos_];
        // The average of this and the previous output, scaled by the loss, goes back into the
        // line, so the line content decays and darkens on every pass.
        line_[pos_] = gain_ * 0.5f * (out + previous_);
        previous_ = out;
        if (++pos_ == line_.size()) pos_ = 0;
        return out;
    }
    // Per-pass gain for t60: t60 × hz passes must lose 60 dB, so each loses 3/(t60·hz) decades.
    // The min means damping can only shorten the decay.
    void damp(double t60) override { gain_ = std::min(gain_, static_cast<float>(std::pow(10.0, -3.0 / (t60 * hz_)))); }

private:
    std::vector<float> line_;
    size_t pos_ = 0;
    float previous_ = 0.0f, gain_;
    double hz_;
};

// Tuned: the loop's fractional length made up by a first-order all-pass, its loss set
// by a decay time in seconds rather than per pass.
class KsTuned final : public Voice {
public:
    // The all-pass coefficient (1 − f)/(1 + f) gives about f samples of extra delay at low
    // frequencies. makeVoice keeps f in [0.1, 1.1), which keeps the coefficient between about
    // −0.05 and 0.82.
    KsTuned(double hz, double t60, const std::vector<float>& line, double fraction)
        : line_(line), hz_(hz), coefficient_((1.0 - fraction) / (1.0 + fraction))
    {
        // The loss per pass is set so the loop falls 60 dB in t60 seconds at this pitch.
        gain_ = std::pow(10.0, -3.0 / (t60 * hz));
    }
    float next() override
    {
        const double out = line_[pos_];
        const double averaged = 0.5 * (out + previous_);
        // First-order all-pass: y = c·x + x₋₁ − c·y₋₁, with its own input and output state.
        const double passed = coefficient_ * averaged + apIn_ - coefficient_ * apOut_;
        apIn_ = averaged;
        apOut_ = passed;
        line_[pos_] = static_cast<float>(gain_ * passed);
        previous_ = out;
        if (++pos_ == line_.size()) pos_ = 0;
        return static_cast<float>(out);
    }
    void damp(double t60) override { gain_ = std::min(gain_, std::pow(10.0, -3.0 / (t60 * hz_))); }

private:
    std::vector<float> line_;
    size_t pos_ = 0;
    double hz_, coefficient_, gain_;
    double previous_ = 0, apIn_ = 0, apOut_ = 0;
};

// A three-tap loop filter (h, 1 − 2h, h): h small keeps the high partials ringing, 0.25
// darkens like two averagings.
class KsFiltered final : public Voice {
public:
    // h is the side-tap weight of the three-tap filter. loss is a per-pass gain like KsAveraged's.
    KsFiltered(double hz, double loss, const std::vector<float>& line, double h)
        : line_(line), hz_(hz), h_(h), gain_(loss) {}
    float next() override
    {
        const double out = line_[pos_];
        // The taps sum to 1, so the filter passes DC unchanged. With h = 0.25 it is (0.25, 0.5,
        // 0.25), two averagings in a row.
        const double filtered = h_ * out + (1.0 - 2.0 * h_) * x1_ + h_ * x2_;
        x2_ = x1_;
        x1_ = out;
        line_[pos_] = static_cast<float>(gain_ * filtered);
        if (++pos_ == line_.size()) pos_ = 0;
        return static_cast<float>(out);
    }
    void damp(double t60) override { gain_ = std::min(gain_, std::pow(10.0, -3.0 / (t60 * hz_))); }

private:
    std::vector<float> line_;
    size_t pos_ = 0;
    double hz_, h_, gain_;
    double x1_ = 0, x2_ = 0;
};

// Partials added up: a stiff string's stretched series, each partial decaying at its
// own rate (the highest fastest), amplitudes shaped by the pluck point.
class Partials final : public Voice {
public:
    Partials(double hz, double t60Fundamental, double t60At3k, double stiffness, double position, double brightness,
             Draw& draw)
    {
        // 6.91 ≈ ln 1000, so a decay rate σ = 6.91/T60 makes e^(−σt) fall 60 dB by T60.
        const double s0 = 6.91 / t60Fundamental;
        // beta is chosen so σ(f) = s0 + beta·f² reaches the 3 kHz decay rate at 3000 Hz. It is
        // never negative, so high partials never ring longer than the fundamental.
        const double beta = std::max(0.0, (6.91 / t60At3k - s0) / (3000.0 * 3000.0));
        for (int k = 1;; ++k) {
            // Stiffness stretches partial k to k·hz·√(1 + B·k²), so upper partials run sharp.
            const double f = k * hz * std::sqrt(1.0 + stiffness * k * k);
            // Partials stop at 10 kHz or 0.45 of the rate, whichever is lower, and at most 200 are
            // kept.
            if (f > std::min(10000.0, 0.45 * kRate) || k > 200) break;
            // sin(π·k·position) nulls the partials that have a node at the pluck point. The power
            // law rolls the rest off more steeply when brightness is low.
            const double shape = std::fabs(std::sin(kPi * k * position)) / std::pow(k, 1.6 - 0.8 * brightness);
            const double a = shape * draw.between(0.6, 1.3);
            const double sigma = s0 + beta * f * f;
            // Each partial is a complex phasor multiplied by `step` every sample: the magnitude
            // sets the decay, the angle sets the frequency.
            const std::complex<double> step = std::polar(std::exp(-sigma / kRate), 2.0 * kPi * f / kRate);
            partials_.push_back({std::polar(a, draw.between(0.0, 2.0 * kPi)), step});
        }
        double sum = 0.0;
        for (const auto& p : partials_) sum += std::abs(p.value);
        // The amplitudes are scaled to sum to 1, so the summed output can never exceed magnitude
        // 1.
        for (auto& p : partials_) p.value /= sum;
    }
    float next() override
    {
        double out = 0.0;
        for (auto& p : partials_) {
            // The imaginary part of each rotating phasor is the sine at its current phase and
            // amplitude.
            out += p.value.imag();
            p.value *= p.step;
        }
        // Every 4096 samples, partials below 1e-7 in magnitude (norm below 1e-14) are dropped to
        // save work.
        if ((++count_ & 4095) == 0)
            std::erase_if(partials_, [](const Partial& p) { return std::norm(p.value) < 1e-14; });
        return static_cast<float>(out);
    }
    void damp(double t60) override
    {
        // r is the per-sample magnitude for a 60 dB fall in t60. Only partials decaying more
        // slowly than that are slowed; each keeps its frequency.
        const double r = std::exp(-6.91 / t60 / kRate);
        for (auto& p : partials_)
            if (std::abs(p.step) > r) p.step = std::polar(r, std::arg(p.step));
    }

private:
    struct Partial {
        std::complex<double> value, step;
    };
    std::vector<Partial> partials_;
    uint64_t count_ = 0;
};

// ---- What is played -----------------------------------------------------------------

struct Note {
    double start;
    double hz, amplitude;
    // Line notes use −1, so the re-pluck pass in score never cuts them.
    int string;         // −1: a line's note, on no string of its own
    // An absolute time in seconds, like start.
    double stop = -1;   // when it is stopped (−1: it rings on)
    Ends how = Ends::kRinging;
};

constexpr std::array<int, 6> kOpenMidi = {40, 45, 50, 55, 59, 64};  // E A D G B E

std::pair<int, int> registerMidi(Register r)
{
    switch (r) {
    case Register::kLow: return {40, 57};     // 82–220 Hz
    case Register::kMiddle: return {48, 67};  // 130–392 Hz
    case Register::kHigh: return {59, 76};    // 247–659 Hz
    case Register::kWhole: break;
    }
    // kWhole, and any value not listed, span MIDI 40–76.
    return {40, 76};
}

// Chord shapes (frets from the low E, −1 not played): E, A, D, G, C, Am, Em, Dm, F barre.
constexpr std::array<std::array<int, 6>, 9> kChords = {{{0, 2, 2, 1, 0, 0},
                                                        {-1, 0, 2, 2, 2, 0},
                                                        {-1, -1, 0, 2, 3, 2},
                                                        {3, 2, 0, 0, 0, 3},
                                                        {-1, 3, 2, 0, 1, 0},
                                                        {-1, 0, 2, 2, 1, 0},
                                                        {0, 2, 2, 0, 0, 0},
                                                        {-1, -1, 0, 2, 3, 1},
                                                        {1, 3, 3, 2, 1, 1}}};

// The end of a note held `hold` seconds after `start`, as the playing ends its notes.
void endNote(Note& n, double hold, Ends ends)
{
    n.how = ends;
    // A ringing note gets no stop time. Every other end stops `hold` seconds after its start.
    n.stop = ends == Ends::kRinging ? -1.0 : n.start + hold;
}

std::vector<Note> score(const Playing& p, double seconds, Draw& draw)
{
    std::vector<Note> notes;
    const auto [low, high] = registerMidi(p.reg);
    // legato is a fraction of the note length. It is the lower end of where the next line note
    // starts.
    const double legato = draw.between(0.6, 1.0);  // where the next note starts, in notes
    double t = draw.between(0.05, 0.4);
    std::array<int, 6> lastOnString{-1, -1, -1, -1, -1, -1};
    const auto rest = [&] {
        if (draw.chance(p.restChance)) t += draw.between(0.3, 1.5);
    };
    while (t < seconds - 0.3) {
        if (p.style == Style::kLine) {
            const double length = p.noteSeconds * draw.between(0.6, 1.4);
            // Aggregate order: start, hz, amplitude, string. stop and how keep their defaults
            // until endNote.
            Note n{t, midiHz(low + draw.below(high - low + 1)), draw.between(0.35, 1.0), -1};
            endNote(n, length, p.ends);
            notes.push_back(n);
            t += length * draw.between(legato, legato + 0.4);
            rest();
        } else if (p.style == Style::kStrings) {
            const int midi = low + draw.below(high - low + 1);
            int string = -1, tries = 0;
            // Up to 20 random strings are tried for one whose range, open note to 15 frets up,
            // holds the pitch.
            while (string < 0 && tries++ < 20) {
                const int s = draw.below(6);
                if (midi >= kOpenMidi[static_cast<size_t>(s)] && midi <= kOpenMidi[static_cast<size_t>(s)] + 15) string = s;
            }
            // If none fits, the note falls back to the top string (MIDI 64 and up) or the low E,
            // even when the pitch is outside that string's range.
            if (string < 0) string = midi >= 64 ? 5 : 0;
            Note n{t, midiHz(midi), draw.between(0.35, 1.0), string};
            endNote(n, p.noteSeconds * draw.between(0.8, 2.5), p.ends);
            notes.push_back(n);
            lastOnString[static_cast<size_t>(string)] = static_cast<int>(notes.size()) - 1;
            t += p.noteSeconds * draw.between(0.5, 1.3);
            rest();
        } else {
            // Open chords low, barre shapes up the neck higher, the top four strings highest.
            const auto& chord = kChords[static_cast<size_t>(draw.below(static_cast<int>(kChords.size())))];
            int shift = 0, lowest = 0;
            // Middle register shifts the chord 2–6 frets. High shifts it 5–9 frets and drops the
            // two lowest strings.
            if (p.reg == Register::kMiddle) shift = 2 + draw.below(5);
            if (p.reg == Register::kHigh) {
                shift = 5 + draw.below(5);
                lowest = 2;
            }
            if (p.reg == Register::kWhole) shift = draw.chance(0.5) ? 0 : 2 + draw.below(8);
            // A downstroke runs low E to high E. An upstroke runs the other way.
            const bool down = draw.chance(0.6);
            const double spread = draw.between(0.005, 0.035), level = draw.between(0.4, 1.0);
            // One chord in five on average lasts twice as long.
            const double interval = p.noteSeconds * draw.between(0.7, 1.3) * (draw.chance(0.2) ? 2.0 : 1.0);
            const double hold = interval * draw.between(0.3, 0.9);
            for (int k = 0; k < 6; ++k) {
                const int string = down ? k : 5 - k;
                if (string < lowest || chord[static_cast<size_t>(string)] < 0) continue;
                // Strings sound `spread × k/5` apart in strum order, so the last string comes
                // `spread` after the first.
                Note n{t + spread * k / 5.0, midiHz(kOpenMidi[static_cast<size_t>(string)] + chord[static_cast<size_t>(string)] + shift),
                       level * draw.between(0.7, 1.0), string};
                endNote(n, hold, p.ends);
                notes.push_back(n);
            }
            t += interval;
            rest();
        }
    }
    // The sort is stable, so notes that start together keep their order. The indices used below
    // refer to this sorted list.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    // A string sounds one note at a time: plucking it again stops the last one.
    std::array<int, 6> sounding{-1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < notes.size(); ++i) {
        const int s = notes[i].string;
        if (s < 0) continue;
        const int previous = sounding[static_cast<size_t>(s)];
        if (previous >= 0) {
            Note& old = notes[static_cast<size_t>(previous)];
            // A note on the same string is cut at the new pluck if it would still be sounding
            // then: it was ringing or its stop comes later.
            if (old.stop < 0 || old.stop > notes[i].start) {
                old.stop = notes[i].start;
                old.how = Ends::kCut;
            }
        }
        sounding[static_cast<size_t>(s)] = static_cast<int>(i);
    }
    (void)lastOnString;
    return notes;
}

double t60Of(const Playing& p, double hz)
{
    // The averaged loop's loss per pass at 196 Hz, as a decay time, a little shorter up high.
    const double t60At196 = 3.0 / (196.0 * -std::log10(p.lossPerPass));
    // Scaled by √(196/hz), so 392 Hz gets about 0.71 of the 196 Hz time. The result is clamped to
    // 0.3–40 s.
    return std::clamp(t60At196 * std::sqrt(196.0 / hz), 0.3, 40.0);
}

std::unique_ptr<Voice> makeVoice(const Playing& p, const Note& n, Draw& draw)
{
    // Each note varies the playing's brightness by up to ±0.15, kept within 0–1.
    const double brightness = std::clamp(p.brightness + draw.between(-0.15, 0.15), 0.0, 1.0);
    const double position = draw.between(0.08, 0.3);
    switch (p.model) {
    case StringModel::kKsAveraged: {
        const auto length = static_cast<size_t>(std::max(2.0, std::round(kRate / n.hz)));
        return std::make_unique<KsAveraged>(n.hz, p.lossPerPass, excitation(length, brightness, position, draw));
    }
    case StringModel::kKsTuned: {
        // The averaging filter adds half a sample of delay, hence −0.5. At 440 Hz and 48 kHz, loop
        // = 108.59 and length = floor(108.49) = 108, so fraction = 0.59 for the all-pass.
        const double loop = kRate / n.hz - 0.5;
        auto length = static_cast<size_t>(std::floor(loop - 0.1));
        const double fraction = loop - static_cast<double>(length);
        return std::make_unique<KsTuned>(n.hz, t60Of(p, n.hz), excitation(std::max<size_t>(2, length), brightness, position, draw),
                                         fraction);
    }
    case StringModel::kKsFiltered: {
        // One sample is taken off the rounded period for the delay the three-tap filter adds to
        // the loop.
        const auto length = static_cast<size_t>(std::max(2.0, std::round(kRate / n.hz) - 1.0));
        const double h = 0.05 + 0.2 * (1.0 - brightness);
        return std::make_unique<KsFiltered>(n.hz, p.lossPerPass, excitation(length, brightness, position, draw), h);
    }
    case StringModel::kPartials:
        break;
    }
    const double t60 = t60Of(p, n.hz);
    // The 3 kHz decay is 0.15–0.8 s and never longer than the fundamental's. Stiffness is
    // log-uniform from 2e-6 to 2e-4.
    return std::make_unique<Partials>(n.hz, t60, std::min(t60, draw.between(0.15, 0.8)), draw.logBetween(2e-6, 2e-4),
                                      position, brightness, draw);
}

void play(const Playing& p, const Note& n, Draw& draw, std::vector<double>& out)
{
    std::unique_ptr<Voice> voice = makeVoice(p, n, draw);
    const size_t begin = at(n.start);
    // A ringing note runs to the buffer's end. Otherwise stop is the stop sample, clipped to the
    // buffer.
    const size_t stop = n.stop < 0 ? out.size() : std::min(out.size(), at(n.stop));
    // Drawn for every note, even those never damped, to keep the draw sequence the same.
    const double dampT60 = draw.between(0.05, 0.15);
    // A faded end falls to nothing over 10 ms, a cut one over 2 ms, both ending at the stop.
    const size_t fade = n.how == Ends::kFaded ? at(0.010) : at(0.002);
    const bool fades = n.stop >= 0 && (n.how == Ends::kFaded || n.how == Ends::kCut);
    // fadeFrom is `fade` samples before the stop, or the note's start if the note is shorter than
    // that. Notes that do not fade never reach it.
    const size_t fadeFrom = fades ? (stop > begin + fade ? stop - fade : begin) : out.size();
    double quiet = 0.0;
    bool damped = false;
    for (size_t i = begin; i < out.size(); ++i) {
        if (fades && i >= stop) break;
        // Any other note with a stop is not cut off. Its voice is damped once at the stop and
        // keeps ringing.
        if (!fades && n.stop >= 0 && i >= stop && !damped) {
            voice->damp(dampT60);
            damped = true;
        }
        double v = voice->next() * n.amplitude;
        // Linear ramp to zero at the stop. For example, with fade = 96 the gain is 96/96 at
        // fadeFrom and 1/96 on the last written sample.
        if (i >= fadeFrom) v *= static_cast<double>(stop - i) / static_cast<double>(fade);
        out[i] += v;
        // Stop once it has been below −100 dB of its amplitude for a second.
        quiet = std::fabs(v) < 1e-5 * n.amplitude ? quiet + 1.0 : 0.0;
        if (quiet > kRate) break;
    }
}

// Cookbook peaking section, direct form I in double.
struct Peak {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    Peak(double hz, double q, double gainDb)
    {
        const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * kPi * hz / kRate, alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        // In the peaking form b1 and a1 are both −2cos w / a0, so a1 simply copies b1.
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }
    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

// ---- Rooms --------------------------------------------------------------------------

void fft(std::vector<std::complex<double>>& a, bool inverse)
{
    // Iterative radix-2. n must be a power of two; convolved always passes one.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        // Bit-reversed increment of j, so each index i is swapped once with its bit-reversed
        // partner.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The inverse transform uses the opposite sign of the twiddle angle and divides by n at
        // the end.
        const double angle = 2.0 * kPi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    if (inverse)
        for (auto& v : a) v /= static_cast<double>(n);
}

// The first x.size() samples of x convolved with h.
std::vector<double> convolved(const std::vector<double>& x, const std::vector<float>& h)
{
    size_t n = 1;
    while (n < x.size() + h.size()) n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    for (size_t i = 0; i < h.size(); ++i) b[i] = h[i];
    fft(a, false);
    fft(b, false);
    for (size_t i = 0; i < n; ++i) a[i] *= b[i];
    fft(a, true);
    // Only the first x.size() samples are kept. The tail that runs past the take is dropped.
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = a[i].real();
    return y;
}

struct OnePole {
    double a, y = 0;
    // Coefficient of a one-pole low-pass with corner `hz`. Subtracting low(x) from x gives the
    // matching high-pass.
    explicit OnePole(double hz) : a(1.0 - std::exp(-2.0 * kPi * hz / kRate)) {}
    double low(double x) { return y += a * (x - y); }
};

std::vector<double> noiseRoom(const Room& room, Draw& draw)
{
    const double gap = draw.between(0.003, 0.025);
    // The length covers the slowest band. rtLow is at most 1.3·rt60, and at 1.6·rtLow that band is
    // 96 dB down. Another 50 ms is added.
    const size_t length = at(gap + 1.6 * room.rt60 * 1.3 + 0.05);
    std::vector<double> h(length, 0.0);
    // A few early reflections, then a diffuse tail building up over 10–30 ms whose low
    // part decays a little slower and whose high part faster than the middle.
    const int early = 6 + draw.below(8);
    for (int k = 0; k < early; ++k) {
        const double t = gap + draw.between(0.002, 0.06);
        // Early reflections take a random sign and level and decay at rt60 measured from the gap.
        // Two may land on the same sample and add.
        h[at(t)] += draw.sign() * draw.between(0.2, 0.7) * std::pow(10.0, -3.0 * (t - gap) / room.rt60);
    }
    const double rtLow = room.rt60 * draw.between(1.0, 1.3), rtHigh = room.rt60 * draw.between(0.4, 0.8);
    const double buildUp = draw.between(0.01, 0.03);
    OnePole lowSplit(500), highSplit(4000);
    const double diffuse = draw.between(0.25, 0.5);
    for (size_t i = at(gap); i < length; ++i) {
        const double t = static_cast<double>(i) / kRate - gap;
        const double x = draw.normal();
        const double lowPart = lowSplit.low(x), upToHigh = highSplit.low(x);
        // The three parts sum exactly back to x: below 500 Hz, 500–4000 Hz and above 4000 Hz.
        const double highPart = x - upToHigh, midPart = upToHigh - lowPart;
        // The diffuse tail fades in linearly over buildUp seconds after the gap.
        const double ramp = std::min(1.0, t / buildUp);
        h[i] += diffuse * ramp *
                (lowPart * std::pow(10.0, -3.0 * t / rtLow) + midPart * std::pow(10.0, -3.0 * t / room.rt60) +
                 highPart * std::pow(10.0, -3.0 * t / rtHigh));
    }
    return h;
}

std::vector<double> networkRoom(const Room& room, Draw& draw)
{
    constexpr int kLines = 8;
    const double gap = draw.between(0.003, 0.02);
    const size_t length = at(gap + 1.6 * room.rt60 * 1.3 + 0.05);
    std::array<std::vector<double>, kLines> lines;
    std::array<size_t, kLines> pos{};
    std::array<double, kLines> gains{}, inSign{}, outSign{};
    // OnePole has no default constructor, so the array needs placeholder elements. The loop below
    // replaces each one.
    std::array<OnePole, kLines> damping{OnePole(1), OnePole(1), OnePole(1), OnePole(1), OnePole(1), OnePole(1),
                                        OnePole(1), OnePole(1)};
    const double dampHz = draw.between(2500, 9000);
    for (int k = 0; k < kLines; ++k) {
        const double seconds = draw.between(0.021, 0.083);
        lines[static_cast<size_t>(k)].assign(at(seconds), 0.0);
        // The gain per pass through a line of `seconds` is sized so the loop loses 60 dB over rt60
        // whatever the line length. For example, 0.05 s with rt60 = 2 s gives 10^(−0.075) ≈ 0.84.
        gains[static_cast<size_t>(k)] = std::pow(10.0, -3.0 * seconds / room.rt60);
        inSign[static_cast<size_t>(k)] = draw.sign();
        outSign[static_cast<size_t>(k)] = draw.sign();
        damping[static_cast<size_t>(k)] = OnePole(dampHz);
    }
    // Two input diffusers (all-passes) before the network.
    struct AllPass {
        std::vector<double> buffer;
        size_t pos = 0;
        double g;
        double run(double x)
        {
            const double delayed = buffer[pos];
            const double v = x + g * delayed;
            buffer[pos] = v;
            if (++pos == buffer.size()) pos = 0;
            // Schroeder all-pass: the buffer stores x + g·delayed and the output is delayed −
            // g·that.
            return delayed - g * v;
        }
    };
    AllPass diffusers[2] = {{std::vector<double>(at(draw.between(0.003, 0.006))), 0, 0.6},
                            {std::vector<double>(at(draw.between(0.001, 0.0025))), 0, 0.6}};
    std::vector<double> h(length, 0.0);
    std::array<double, kLines> outs{}, mixed{};
    for (size_t i = at(gap); i < length; ++i) {
        // A single unit impulse enters at the gap, so h is the network's impulse response.
        double x = i == at(gap) ? 1.0 : 0.0;
        for (AllPass& d : diffusers) x = d.run(x);
        double y = 0.0;
        for (size_t k = 0; k < kLines; ++k) {
            outs[k] = lines[k][pos[k]];
            y += outSign[k] * outs[k];
        }
        // The Hadamard matrix of order 8, scaled to keep the energy.
        for (size_t r = 0; r < kLines; ++r) {
            double s = 0.0;
            // Sign (−1)^popcount(r & c) builds the Sylvester Hadamard matrix. Dividing by √8 makes
            // it orthogonal, so mixing alone neither adds nor loses energy.
            for (size_t c = 0; c < kLines; ++c) s += (std::popcount(r & c) % 2 ? -1.0 : 1.0) * outs[c];
            mixed[r] = s / std::sqrt(8.0);
        }
        for (size_t k = 0; k < kLines; ++k) {
            // Each line is fed its mixed signal, low-passed and scaled by its loss, plus the
            // diffused input with a random sign. Highs therefore decay faster than rt60.
            lines[k][pos[k]] = gains[k] * damping[k].low(mixed[k]) + inSign[k] * x;
            if (++pos[k] == lines[k].size()) pos[k] = 0;
        }
        h[i] = y;
    }
    return h;
}

}  // namespace

Playing drawPlaying(uint32_t variant, uint32_t seed)
{
    Draw draw(seed * 2654435761u + 17);
    Playing p;
    // variant chooses style, ends and model by modular arithmetic. Register and every continuous
    // value come from the seed.
    p.style = static_cast<Style>(variant % 3);
    p.ends = static_cast<Ends>(variant % 4);
    p.model = static_cast<StringModel>((variant / 3) % 4);
    p.reg = static_cast<Register>(draw.below(4));
    switch (p.style) {
    case Style::kLine: p.noteSeconds = draw.logBetween(0.25, 0.9); break;
    case Style::kStrings: p.noteSeconds = draw.logBetween(0.18, 0.7); break;
    case Style::kStrummed: p.noteSeconds = draw.logBetween(0.35, 1.2); break;
    }
    p.lossPerPass = draw.between(0.99, 0.998);
    p.brightness = draw.between(0.2, 1.0);
    p.restChance = draw.chance(0.5) ? 0.0 : draw.between(0.03, 0.2);
    // −200 marks "no noise". take and describe treat anything below −150 as none.
    p.noiseDb = draw.chance(0.4) ? -200.0 : draw.between(-85.0, -55.0);
    p.body = draw.chance(0.5);
    return p;
}

Playing drawPlaying(uint32_t variant, uint32_t seed, bool plucked)
{
    Playing p = drawPlaying(variant, seed);
    // The ends in turn for plucked and strummed alike; lines and notes on strings in turn.
    p.ends = static_cast<Ends>((variant / 2) % 4);
    const Style style = plucked ? ((variant / 8) % 2 ? Style::kStrings : Style::kLine) : Style::kStrummed;
    if (style != p.style) {
        // A separate Draw redraws only the note length. The first overload's draw sequence is
        // therefore untouched, and when the style already matches nothing changes.
        Draw draw(seed * 40503u + 3);
        p.style = style;
        p.noteSeconds = style == Style::kStrummed ? draw.logBetween(0.35, 1.2)
                        : style == Style::kLine   ? draw.logBetween(0.25, 0.9)
                                                  : draw.logBetween(0.18, 0.7);
    }
    return p;
}

Playing playedLikewise(const Playing& reference, uint32_t seed)
{
    Draw draw(seed * 1597334677u + 29);
    Playing p = reference;
    p.noteSeconds *= draw.logBetween(0.8, 1.25);
    // The loss's distance from 1 is scaled, not the loss itself, so it stays below 1. For example,
    // 0.995 with factor 1.25 gives 0.99375.
    p.lossPerPass = 1.0 - (1.0 - p.lossPerPass) * draw.logBetween(0.8, 1.25);
    p.noiseDb = draw.chance(0.4) ? -200.0 : draw.between(-85.0, -55.0);
    return p;
}

std::string describe(const Playing& p)
{
    static const char* models[] = {"ks-avg", "ks-tuned", "ks-filt", "partials"};
    static const char* styles[] = {"line", "strings", "strum"};
    static const char* ends[] = {"faded", "cut", "damped", "ringing"};
    static const char* regs[] = {"low", "mid", "high", "whole"};
    char text[160];
    // The arrays are indexed by enum value. −999 is printed when there is no noise, and snprintf
    // truncates text longer than the buffer.
    std::snprintf(text, sizeof text, "%s %s %s %s note=%.2fs loss=%.4f bright=%.2f rests=%.2f noise=%.0f%s",
                  styles[static_cast<int>(p.style)], ends[static_cast<int>(p.ends)], models[static_cast<int>(p.model)],
                  regs[static_cast<int>(p.reg)], p.noteSeconds, p.lossPerPass, p.brightness, p.restChance,
                  p.noiseDb < -150 ? -999.0 : p.noiseDb, p.body ? " body" : "");
    return text;
}

std::vector<float> take(const Playing& p, double seconds, uint32_t seed, const Room* room)
{
    // The style enters the seed, so the same seed in another style gives a different score.
    Draw draw(seed * 0x9E3779B1u + 0x7F4A7C15u + static_cast<uint32_t>(p.style) * 977u);
    const std::vector<Note> notes = score(p, seconds, draw);
    std::vector<double> x(at(seconds), 0.0);
    // Notes share the one Draw with the score, in order, so each note's voice draws depend on
    // everything drawn before it.
    for (const Note& n : notes) play(p, n, draw, x);
    if (p.body) {
        // Two peaking sections near 110 Hz and 220 Hz imitate a guitar body. Both are drawn only
        // when body is set.
        Peak first(draw.between(95, 125), draw.between(6, 12), draw.between(4, 8));
        Peak second(draw.between(190, 250), draw.between(6, 12), draw.between(3, 6));
        for (double& v : x) v = second.run(first.run(v));
    }
    if (room != nullptr) {
        // The room has its own Draw seeded from room.seed, so the same Room gives the same
        // response in any take.
        const std::vector<float> h = roomResponse(*room);
        const std::vector<double> wet = convolved(x, h);
        const double m = room->mixPercent / 100.0;
        for (size_t i = 0; i < x.size(); ++i) x[i] = (1.0 - m) * x[i] + m * wet[i];
    }
    double peak = 1e-12;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    const double noise = p.noiseDb < -150 ? 0.0 : 0.5 * std::pow(10.0, p.noiseDb / 20.0);
    std::vector<float> out(x.size());
    // The mix is normalised to a 0.5 peak and then noise is added. Its standard deviation is
    // 0.5·10^(noiseDb/20), for example 0.0005 at −60 dB.
    for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(0.5 * x[i] / peak + noise * draw.normal());
    return out;
}

Room drawRoom(uint32_t variant, uint32_t seed, double rt60Low, double rt60High, double mixLow, double mixHigh)
{
    Draw draw(seed * 2246822519u + 5);
    Room r;
    r.kind = variant % 2 ? RoomKind::kFeedbackNetwork : RoomKind::kNoiseResponse;
    r.rt60 = draw.logBetween(rt60Low, rt60High);
    r.mixPercent = draw.between(mixLow, mixHigh);
    r.seed = seed;
    return r;
}

std::string describe(const Room& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s rt60=%.2fs mix=%.0f%%", r.kind == RoomKind::kNoiseResponse ? "noise-room" : "fdn-room",
                  r.rt60, r.mixPercent);
    return text;
}

std::vector<float> roomResponse(const Room& room)
{
    // Derived only from room.seed, so the response for a Room never depends on the take.
    Draw draw(room.seed * 3266489917u + 11);
    std::vector<double> h = room.kind == RoomKind::kNoiseResponse ? noiseRoom(room, draw) : networkRoom(room, draw);
    // Thinned below 80–150 Hz and darkened above 5–10 kHz, then of unit energy.
    OnePole lowCut(draw.between(80, 150)), highCut(draw.between(5000, 10000));
    double energy = 0.0;
    for (double& v : h) {
        // lowCut is applied as the high-pass v − low(v), then highCut as a low-pass. Energy is
        // summed on the filtered samples.
        v = highCut.low(v - lowCut.low(v));
        energy += v * v;
    }
    std::vector<float> out(h.size());
    // Scaled to unit total energy. The 1e-30 keeps an all-zero response finite.
    for (size_t i = 0; i < h.size(); ++i) out[i] = static_cast<float>(h[i] / std::sqrt(energy + 1e-30));
    return out;
}

// The dry take with `wet` mixed in at `mixPercent`.
std::vector<float> mixed(const std::vector<float>& dry, const std::vector<double>& wet, double mixPercent)
{
    const double m = mixPercent / 100.0;
    std::vector<float> y(dry.size());
    // wet must be at least as long as dry. The output keeps dry's length.
    for (size_t i = 0; i < dry.size(); ++i) y[i] = static_cast<float>((1.0 - m) * dry[i] + m * wet[i]);
    return y;
}

std::vector<float> withRoom(const std::vector<float>& dry, const Room& room)
{
    const std::vector<double> x(dry.begin(), dry.end());
    return mixed(dry, convolved(x, roomResponse(room)), room.mixPercent);
}

Echo drawEcho(uint32_t seed, bool faint)
{
    Draw draw(seed * 374761393u + 7);
    Echo e;
    e.timeMs = draw.logBetween(80, 800);
    e.feedbackPercent = draw.between(0, 50);
    e.mixPercent = faint ? draw.between(10, 15) : draw.between(15, 50);
    // Faint echoes are also darker: a 1.2–3 kHz cut against 3–12 kHz.
    e.highCutHz = faint ? draw.logBetween(1200, 3000) : draw.logBetween(3000, 12000);
    return e;
}

std::string describe(const Echo& e)
{
    char text[96];
    std::snprintf(text, sizeof text, "echo %.0fms fb=%.0f%% mix=%.0f%% hc=%.0f", e.timeMs, e.feedbackPercent, e.mixPercent,
                  e.highCutHz);
    return text;
}

std::vector<float> withEcho(const std::vector<float>& dry, const Echo& e)
{
    const auto lag = std::max<size_t>(1, at(e.timeMs * 0.001));
    std::vector<double> echoes(dry.size(), 0.0);
    OnePole darker(e.highCutHz);
    const double g = e.feedbackPercent / 100.0;
    // The first repeat is the plain dry signal. Each later one passes once more through the same
    // low-pass and is scaled by g, so repeats darken and fade. The OnePole state runs on the echo
    // stream sample by sample.
    for (size_t i = lag; i < dry.size(); ++i) echoes[i] = dry[i - lag] + g * darker.low(echoes[i - lag]);
    return mixed(dry, echoes, e.mixPercent);
}

Chorus drawChorus(uint32_t variant, uint32_t seed)
{
    Draw draw(seed * 668265263u + 13);
    Chorus c;
    c.centreMs = draw.between(5, 25);
    // The swing is capped at centre − 2.5 ms, so the delay never drops below 2.5 ms. For example,
    // a 5 ms centre with a 4 ms draw gets 2.5 ms.
    c.swingMs = std::min(draw.logBetween(0.5, 5), c.centreMs - 2.5);
    c.rateHz = draw.logBetween(0.2, 3);
    c.mixPercent = draw.between(30, 60);
    c.wide = variant % 2 == 1;
    return c;
}

std::string describe(const Chorus& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "chorus %s %.1f±%.2fms %.2fHz mix=%.0f%%", c.wide ? "wide" : "mono", c.centreMs, c.swingMs,
                  c.rateHz, c.mixPercent);
    return text;
}

std::vector<float> withChorus(const std::vector<float>& x, const Chorus& c)
{
    const double mix = c.mixPercent / 100.0;
    // Wide uses two taps with LFOs 126° apart, averaged. Mono uses one.
    const std::vector<double> phases = c.wide ? std::vector<double>{0.0, 126.0 * kPi / 180.0} : std::vector<double>{0.0};
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        double wet = 0.0;
        for (double phase : phases) {
            const double position = static_cast<double>(n) - (c.centreMs + c.swingMs * std::sin(2.0 * kPi * c.rateHz * t + phase)) * 0.001 * kRate;
            // A tap that would reach before the start or past the end adds nothing, but the sum is
            // still divided by the full tap count.
            if (position < 0) continue;
            const auto i = static_cast<size_t>(position);
            if (i + 1 >= x.size()) continue;
            const double f = position - static_cast<double>(i);
            // Linear interpolation between the two samples around the fractional delay position.
            wet += (1.0 - f) * x[i] + f * x[i + 1];
        }
        y[n] = static_cast<float>((1.0 - mix) * x[n] + mix * wet / static_cast<double>(phases.size()));
    }
    return y;
}

}  // namespace quillo::test::population
