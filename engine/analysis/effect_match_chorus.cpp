#include "effect_match_chorus.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>

#include "effect_match_delay.h"
#include "effect_match_fft.h"
#include "effect_match_renderer.h"
#include "effect_match_spectra.h"

namespace quillo::analysis {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int32_t kFrame = 4096;
constexpr int32_t kHalf = kFrame / 2;
constexpr double kWrongRates[4] = {0.61, 0.77, 1.31, 1.63};
// Unpaired, how high the bulk of the path must stand (see estimateChorus).
constexpr double kUnpairedPathBulk = 0.075;
constexpr double kWideSwingMs = 2.4;
// The cepstral track starts at 2 ms: a chorus centred near 5 ms swings down to 3–4 ms.
// Below that the strings' own pitch periods crowd in (down to about 1.5 ms), which the
// held-line removal takes out.
constexpr double kCepstralLag0Ms = 2.0;

// The curve's value at a lag in ms; false when the lag lies outside the track.
inline bool valueAt(const LagTrack& track, const float* curve, double lagMs, float& value) noexcept
{
    const double p = (lagMs - track.lag0) / track.lagStep;
    if (p < 0 || p >= track.bins - 1) return false;
    const auto i = static_cast<int32_t>(p);
    const auto f = static_cast<float>(p - i);
    value = (1.0f - f) * curve[i] + f * curve[i + 1];
    return true;
}

// Sum over `frames` of the values along a swinging delay; `outside` is what a lag
// outside the track adds.
inline double sumAlong(const LagTrack& track, size_t first, size_t count, const float* sines, double centre,
                       double depth, double outside) noexcept
{
    double sum = 0.0;
    for (size_t j = 0; j < count; ++j) {
        float v;
        if (valueAt(track, track.curves[first + j].data(), centre + depth * sines[j], v)) sum += v;
        else sum += outside;
    }
    return sum;
}

void fillSines(const LagTrack& track, size_t first, size_t count, double rate, double phase, std::vector<float>& sines)
{
    sines.resize(count);
    for (size_t j = 0; j < count; ++j)
        sines[j] = static_cast<float>(std::sin(kTwoPi * rate * track.times[first + j] + phase));
}

// Best mean over 48 phases of the values along the swing; outside lags add nothing.
double bestPhaseMean(const LagTrack& track, double centre, double depth, double rate)
{
    const size_t n = track.curves.size();
    if (n < 12) return 0.0;
    std::vector<float> sines;
    double best = -1e9;
    for (int k = 0; k < 48; ++k) {
        fillSines(track, 0, n, rate, kTwoPi * k / 48, sines);
        best = std::max(best, sumAlong(track, 0, n, sines.data(), centre, depth, 0.0) / static_cast<double>(n));
    }
    return best;
}

// Over the frames [first, first + count); count 0 means all of them.
LagModulationFit refine(const LagTrack& track, const LagModulationFit& seed, size_t first = 0, size_t count = 0)
{
    const bool coarse = seed.score < -1e8;
    const int centreSpan = coarse ? 4 : 3, depthSpan = coarse ? 5 : 4, rateSpan = coarse ? 7 : 6;
    const double centreStep = coarse ? 0.25 : 0.1, depthFactor = coarse ? 1.1 : 1.03, rateFactor = coarse ? 1.008 : 1.0015;
    const int phases = coarse ? 24 : 48;
    const size_t n = count > 0 ? count : track.curves.size();
    LagModulationFit best;
    std::vector<float> sines;
    for (int pr = -rateSpan; pr <= rateSpan; ++pr) {
        const double rate = seed.rateHz * std::pow(rateFactor, pr);
        for (int k = 0; k < phases; ++k) {
            fillSines(track, first, n, rate, kTwoPi * k / phases, sines);
            for (int pc = -centreSpan; pc <= centreSpan; ++pc) {
                const double centre = seed.centreMs + centreStep * pc;
                for (int pd = -depthSpan; pd <= depthSpan; ++pd) {
                    const double depth = seed.depthMs * std::pow(depthFactor, pd);
                    if (centre - depth < track.lag0 + 0.2 || centre + depth > 34.8) continue;
                    const double score = sumAlong(track, first, n, sines.data(), centre, depth, -1.0) / static_cast<double>(n);
                    if (score > best.score) {
                        best.score = score;
                        best.centreMs = centre;
                        best.depthMs = depth;
                        best.rateHz = rate;
                    }
                }
            }
        }
    }
    return best;
}

// The coarse grid's phases and depths. The finer one is for a reference heard alone:
// its track draws a swing only about ±0.2 ms wide, which the coarse grid's steps (depths 40 %
// apart, 30° of phase) meet on too few frames once the strings' own lines compete. The
// finer grid steps its phase by 7.5° (a 5 ms swing then misses its line by 0.3 ms at
// most), and by 15° for swings narrower than 2.4 ms.
struct CoarseGrid {
    int phases = 12;
    std::vector<double> depths = {0.5, 0.8, 1.2, 1.8, 2.6, 3.6, 5, 7};
    bool fine = false;
};

CoarseGrid fineCoarseGrid()
{
    CoarseGrid grid;
    grid.phases = 48;
    grid.depths.clear();
    for (int k = 0; k <= 33; ++k) grid.depths.push_back(0.4 + 0.2 * k);
    grid.fine = true;
    return grid;
}

struct GridRecord { double score, centre, depth, rate; };

// Each value replaced by the largest of it and its two neighbours. A swing's line is
// about a bin wide, and a path of the grid lies up to a bin off it on most frames; on
// the widened track such a path still meets it.
LagTrack widenedByOneBin(const LagTrack& track)
{
    LagTrack wide = track;
    for (auto& curve : wide.curves) {
        const std::vector<float> original = curve;
        for (size_t b = 0; b < curve.size(); ++b) {
            if (b > 0) curve[b] = std::max(curve[b], original[b - 1]);
            if (b + 1 < curve.size()) curve[b] = std::max(curve[b], original[b + 1]);
        }
    }
    return wide;
}

// The best centre (6..25 ms) and depth at one rate over the window, on the coarse grid.
void scoreGridAsSpecified(const LagTrack& track, size_t window, size_t count, const CoarseGrid& grid, GridRecord& record)
{
    std::vector<float> sines;
    for (int ph = 0; ph < grid.phases; ++ph) {
        fillSines(track, window, count, record.rate, kTwoPi * ph / grid.phases, sines);
        for (int centre = 6; centre <= 25; ++centre)
            for (double depth : grid.depths) {
                if (centre - depth < track.lag0 + 1 || centre + depth > 34.8) continue;
                const double sum = sumAlong(track, window, count, sines.data(), centre, depth, -1.0);
                if (sum > record.score) {
                    record.score = sum;
                    record.centre = centre;
                    record.depth = depth;
                }
            }
    }
}

// The fine grid's centres: 5 ms (where a short chorus sits, its swing reaching below
// 4 ms) to 28.5 ms, half a millisecond (five bins) apart. A swing's line is about a bin
// wide; a path a quarter of a millisecond off it still meets it on the widened track,
// one a whole half off mostly does not.
constexpr double kGridFirstCentreMs = 5.0, kGridCentreStepMs = 0.5;
constexpr int kGridCentres = 48;
using GridLanes = float __attribute__((vector_size(32)));
constexpr int kGridLaneCount = 8, kGridVectors = kGridCentres / kGridLaneCount;
static_assert(kGridCentres % kGridLaneCount == 0);

// A track laid out for the fine grid: the grid's centres lie half milliseconds (five
// bins) apart, so each frame's bins are stored by their remainder modulo five, and the
// values one path shape meets at all the centres are adjacent. Zeros pad both ends,
// so every path can be summed at every centre (those leaving the track are then set
// aside).
struct StridedTrack {
    static constexpr int32_t kRows = 5, kPad = 100, kColumns = 128;
    std::vector<float> values;  // frame, remainder, (bin + kPad) / kRows
    explicit StridedTrack(const LagTrack& track)
        : values(track.curves.size() * kRows * kColumns, 0.0f)
    {
        for (size_t i = 0; i < track.curves.size(); ++i)
            for (int32_t b = 0; b < track.bins; ++b) *at(i, b) = track.curves[i][static_cast<size_t>(b)];
    }
    float* at(size_t frame, int32_t bin)
    {
        const int32_t p = bin + kPad;
        return values.data() + (frame * kRows + static_cast<size_t>(p % kRows)) * kColumns + static_cast<size_t>(p / kRows);
    }
    const float* at(size_t frame, int32_t bin) const { return const_cast<StridedTrack*>(this)->at(frame, bin); }
};

// The sums along every path of the fine grid at one rate over a window, all the
// centres of one depth at once. Adds into `table` (depth × centre), for each path,
// what its best phase holds over the average phase; paths that leave the track stay
// at −inf.
// The search spends most of its time here: on x86-64 built twice, for the processors that
// add eight floats at once and for the rest, the choice made when the program loads.
// Not under the thread sanitizer, whose runtime is not up yet when that choice is made.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define QUILLO_GRID_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLO_GRID_CLONES
#endif
QUILLO_GRID_CLONES void addGridContrasts(const LagTrack& track, const StridedTrack& strided, size_t window, size_t count,
                                         double rate, const CoarseGrid& grid, std::vector<double>& table)
{
    constexpr int kCentres = kGridCentres;
    const auto phases = static_cast<size_t>(grid.phases);
    std::vector<std::vector<float>> sines(phases);
    for (size_t ph = 0; ph < phases; ++ph)
        fillSines(track, window, count, rate, kTwoPi * static_cast<double>(ph) / grid.phases, sines[ph]);
    std::vector<int32_t> base(count);
    std::vector<float> weight(count);
    std::vector<double> sums(phases * kCentres);
    for (size_t d = 0; d < grid.depths.size(); ++d) {
        const double depth = grid.depths[d];
        int first = kCentres, last = -1;
        for (int k = 0; k < kCentres; ++k)
            // A chorus's delay swings around its centre, never close to none: a path keeps
            // above half its centre. Deep paths at short centres would only meet the
            // strings' clutter below 4 ms and lift what a shuffled track scores.
            if (const double centre = kGridFirstCentreMs + kGridCentreStepMs * k;
                !(centre - depth < track.lag0 + 1 || centre + depth > 34.8 || depth > 0.5 * centre)) {
                first = std::min(first, k);
                last = k;
            }
        if (last < first) continue;
        // A wide swing misses a line by depth × the phase step: the widest keep every phase.
        const size_t step = depth < kWideSwingMs ? 2 : 1;
        for (size_t ph = 0; ph < phases; ph += step) {
            // In bins, shifted by the pad so that truncation is the floor.
            const auto offset = static_cast<float>((kGridFirstCentreMs - track.lag0) / track.lagStep + StridedTrack::kPad);
            const auto scale = static_cast<float>(depth / track.lagStep);
            for (size_t j = 0; j < count; ++j) {
                const float p = offset + scale * sines[ph][j];
                const auto whole = static_cast<int32_t>(p);
                base[j] = whole - StridedTrack::kPad;
                weight[j] = p - static_cast<float>(whole);
            }
            // Eight centres to a vector, every running sum held in a register.
            GridLanes row[kGridVectors] = {};
            for (size_t j = 0; j < count; ++j) {
                const float* lower = strided.at(window + j, base[j]);
                const float* upper = strided.at(window + j, base[j] + 1);
                const float f = weight[j], g = 1.0f - f;
#pragma GCC unroll 8
                for (int v = 0; v < kGridVectors; ++v) {
                    GridLanes below, above;
                    std::memcpy(&below, lower + v * kGridLaneCount, sizeof below);
                    std::memcpy(&above, upper + v * kGridLaneCount, sizeof above);
                    row[v] += g * below + f * above;
                }
            }
            for (int v = 0; v < kGridVectors; ++v)
                for (int k = 0; k < kGridLaneCount; ++k)
                    sums[ph * kCentres + static_cast<size_t>(v * kGridLaneCount + k)] = row[v][k];
        }
        for (int k = first; k <= last; ++k) {
            double best = -1e300, mean = 0.0;
            for (size_t ph = 0; ph < phases; ph += step) {
                best = std::max(best, sums[ph * kCentres + static_cast<size_t>(k)]);
                mean += sums[ph * kCentres + static_cast<size_t>(k)] * static_cast<double>(step) / static_cast<double>(phases);
            }
            double& cell = table[d * kCentres + static_cast<size_t>(k)];
            cell = (cell == -HUGE_VAL ? 0.0 : cell) + best - mean;
        }
    }
}

// The best path at one rate, twice: by its sum in units of the noise of a sum over its
// frames (`plain`), and by how far it stands above the other paths at that rate
// (`standing`). Each stretch adds what its best phase finds, so the more stretches a
// rate is cut into (the faster it is), the more every path gains by chance alone; the
// standing is comparable between rates where the plain score favours fast ones, while
// the plain score keeps a swing whose rate lifts many paths at once.
void bestOfTable(const std::vector<double>& table, const CoarseGrid& grid, double frames, GridRecord& plain,
                 GridRecord& standing)
{
    std::vector<double> cells;
    for (double v : table)
        if (v != -HUGE_VAL) cells.push_back(v);
    if (cells.size() < 3) return;
    const auto middle = cells.begin() + static_cast<ptrdiff_t>(cells.size() / 2);
    std::nth_element(cells.begin(), middle, cells.end());
    const double median = *middle;
    for (double& v : cells) v = std::fabs(v - median);
    std::nth_element(cells.begin(), middle, cells.end());
    const double scale = 1.0 / (1.4826 * *middle + 1e-12);
    const auto keep = [&](GridRecord& record, double score, size_t d, size_t k) {
        if (score <= record.score) return;
        record.score = score;
        record.centre = kGridFirstCentreMs + kGridCentreStepMs * static_cast<double>(k);
        record.depth = grid.depths[d];
    };
    for (size_t d = 0; d < grid.depths.size(); ++d)
        for (size_t k = 0; k < kGridCentres; ++k) {
            const double v = table[d * kGridCentres + k];
            if (v == -HUGE_VAL) continue;
            keep(plain, v / std::sqrt(frames), d, k);
            keep(standing, (v - median) * scale, d, k);
        }
}

struct Stretch {
    size_t first = 0, count = 0;
};

// The stretch of `seconds` holding the most frames (the first of equals).
Stretch busiestStretch(const LagTrack& track, double seconds)
{
    Stretch best;
    const size_t n = track.times.size();
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) {
        end = std::max(end, i);
        while (end < n && track.times[end] < track.times[i] + seconds) ++end;
        if (end - i > best.count) best = {i, end - i};
    }
    return best;
}

// The `count` best rates that differ by at least `apart`.
std::vector<GridRecord> topRates(const std::vector<GridRecord>& sorted, size_t count = 3, double apart = 0.06)
{
    std::vector<GridRecord> chosen;
    for (const GridRecord& r : sorted) {
        if (chosen.size() == count) break;
        bool distinct = true;
        for (const GridRecord& c : chosen) distinct = distinct && std::fabs(r.rate / c.rate - 1.0) >= apart;
        if (distinct) chosen.push_back(r);
    }
    return chosen;
}

// The fine grid's search. A swing is scored coherently over stretches of at most
// eight of its cycles (8 s below 1 Hz), with rate steps small enough that a rate
// between two steps drifts no more than 0.02 cycle from either over a stretch, so that
// a swing a few bins wide is met on every frame; the stretches cover the whole track
// and add up, each with its own best phase. Each path scores what its best phase holds
// over the average phase (lines and clutter near its lags lift every phase alike); the
// rates are ranked twice (see bestOfTable) and the candidates of both rankings refined,
// the one kept whose score its rate owns most (over its own path at wrong rates). The first
// refinement keeps to the busiest stretch, where its rate steps hold; the second
// reads all frames.
LagModulationFit searchWithFineGrid(const LagTrack& track, const CoarseGrid& grid, double flatScore)
{
    struct Seed {
        GridRecord record;
        Stretch stretch;
    };
    std::vector<Seed> seeds, standings;
    const StridedTrack strided(widenedByOneBin(track));
    const size_t n = track.times.size();
    std::vector<double> table(grid.depths.size() * kGridCentres);
    for (double rate = 0.08; rate <= 6.0;) {
        const double seconds = std::min(8.0, 8.0 / rate);
        const Stretch busiest = busiestStretch(track, seconds);
        std::fill(table.begin(), table.end(), -HUGE_VAL);
        size_t frames = 0;
        for (size_t first = 0; first < n;) {
            size_t end = first;
            while (end < n && track.times[end] < track.times[first] + seconds) ++end;
            if (end - first >= 12) {
                addGridContrasts(track, strided, first, end - first, rate, grid, table);
                frames += end - first;
            }
            first = end;
        }
        if (frames > 0) {
            GridRecord plain{-1e9, 15, 0, rate}, standing{-1e9, 15, 0, rate};
            bestOfTable(table, grid, static_cast<double>(frames), plain, standing);
            seeds.push_back({plain, busiest});
            standings.push_back({standing, busiest});
        }
        rate *= 1.0 + std::min(0.03, 0.08 / (rate * seconds));
    }
    // The best distinct rates by each score.
    const auto best = [](std::vector<Seed> list, size_t count, double apart) {
        std::stable_sort(list.begin(), list.end(), [](const Seed& a, const Seed& b) { return a.record.score > b.record.score; });
        std::vector<GridRecord> sorted;
        for (const Seed& s : list) sorted.push_back(s.record);
        return topRates(sorted, count, apart);
    };
    // The standing ranks a real swing near the top but, at the rates next to it, other
    // paths of its own; six candidates 3 % apart reach it.
    std::vector<GridRecord> chosen = best(seeds, 3, 0.06);
    for (const GridRecord& r : best(standings, 6, 0.03)) {
        const bool known = std::any_of(chosen.begin(), chosen.end(), [&](const GridRecord& c) {
            return c.rate == r.rate && c.centre == r.centre && c.depth == r.depth;
        });
        if (!known) chosen.push_back(r);
    }

    struct Refined {
        LagModulationFit fit;
        double owned;
    };
    std::vector<Refined> refined;
    for (const GridRecord& r : chosen) {
        const auto at = std::find_if(seeds.begin(), seeds.end(), [&](const Seed& s) { return s.record.rate == r.rate; });
        LagModulationFit seed;
        seed.centreMs = r.centre;
        seed.depthMs = r.depth;
        seed.rateHz = r.rate;
        const LagModulationFit first = refine(track, seed, at->stretch.first, at->stretch.count);
        const LagModulationFit second = refine(track, first);
        // Kept by the share of its score the swing holds over the same path at wrong
        // rates: a shallow path along a note's line scores at any rate, and a slow one
        // meets that line on few cycles, so its margin alone can still beat a real swing.
        const double contrast = rateContrast(second, track, second.centreMs, second.score);
        emDebugPrint("[em]   candidato r=%.3f c=%.0f a=%.1f -> r=%.3f c=%.2f a=%.2f score=%.3f contraste=%.3f\n", r.rate,
                     r.centre, r.depth, second.rateHz, second.centreMs, second.depthMs, second.score, contrast);
        if (second.score > 0) refined.push_back({second, contrast / second.score});
    }
    LagModulationFit kept;
    double keptOwned = -HUGE_VAL;
    for (const Refined& r : refined)
        if (r.owned > keptOwned) {
            kept = r.fit;
            keptOwned = r.owned;
        }
    // Two voices swinging against each other (the mono sum of a wide chorus) also draw
    // a path at twice their rate; a swing at half the kept rate that owns its score about
    // as well is the chorus itself.
    for (const Refined& r : refined)
        if (kept.rateHz > 0 && std::fabs(r.fit.rateHz * 2.0 / kept.rateHz - 1.0) < 0.03 && r.owned > 0.95 * keptOwned) {
            kept = r.fit;
            break;
        }
    kept.flatScore = flatScore;
    return kept;
}

LagModulationFit fullSearch(const LagTrack& track, const CoarseGrid& grid)
{
    const size_t n = track.curves.size();
    LagModulationFit out;
    for (double s = track.lag0 + 1; s <= 30; s += 0.25) {
        std::vector<float> zeros(n, 0.0f);
        out.flatScore = std::max(out.flatScore, sumAlong(track, 0, n, zeros.data(), s, 0.0, -1.0) / static_cast<double>(n));
    }

    if (grid.fine) return searchWithFineGrid(track, grid, out.flatScore);

    // The 8 s stretch with the most frames carries the coarse grid.
    const Stretch stretch = busiestStretch(track, 8.0);
    const size_t window = stretch.first, windowCount = stretch.count;
    if (windowCount < 12) return out;

    using Record = GridRecord;
    std::vector<Record> records;
    for (int k = 0;; ++k) {
        const double rate = 0.08 * std::pow(1.03, k);
        if (rate > 6.0) break;
        Record record{-1e9, 15, 0, rate};
        scoreGridAsSpecified(track, window, windowCount, grid, record);
        records.push_back(record);
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.score > b.score; });

    LagModulationFit kept;
    for (const Record& r : topRates(records)) {
        LagModulationFit seed;
        seed.centreMs = r.centre;
        seed.depthMs = r.depth;
        seed.rateHz = r.rate;
        const LagModulationFit first = refine(track, seed);
        const LagModulationFit second = refine(track, first);
        if (second.score > kept.score) kept = second;
    }
    kept.flatScore = out.flatScore;
    return kept;
}

// Spectrum bins 0..2048 of one Hann-windowed 4096-sample frame.
void frameSpectrum(const float* samples, const std::vector<double>& window, std::vector<float>& frame,
                   std::vector<std::complex<double>>& bins)
{
    for (int32_t i = 0; i < kFrame; ++i) frame[static_cast<size_t>(i)] = static_cast<float>(samples[i] * window[static_cast<size_t>(i)]);
    realForward(frame.data(), kFrame, bins.data());
}
}  // namespace

void robustScoreCurve(std::vector<float>& curve, size_t from)
{
    if (from >= curve.size()) return;
    std::vector<float> sorted(curve.begin() + static_cast<ptrdiff_t>(from), curve.end());
    const auto middle = sorted.begin() + static_cast<ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double median = *middle;
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<float>(std::fabs(curve[from + i] - median));
    std::nth_element(sorted.begin(), middle, sorted.end());
    const double mad = *middle;
    for (float& v : curve) v = static_cast<float>(std::clamp((v - median) / (1.4826 * mad + 1e-12), -4.0, 12.0));
}

LagTrack trackCepstralLag(std::span<const float> signal, double sampleRate)
{
    LagTrack track;
    track.lag0 = kCepstralLag0Ms;
    track.bins = 1 + static_cast<int32_t>(std::lround((35.0 - track.lag0) / track.lagStep));
    const std::vector<size_t> starts = selectActiveFrames(signal, kFrame, kHalf, -35.0);
    const std::vector<double> window = hannWindow(kFrame);
    std::vector<float> frame(kFrame);
    std::vector<std::complex<double>> bins(kHalf + 1);
    std::vector<double> logPower(kHalf + 1);
    for (size_t s : starts) {
        frameSpectrum(signal.data() + s, window, frame, bins);
        double loudest = 0.0;
        for (int32_t k = 0; k <= kHalf; ++k) loudest = std::max(loudest, std::norm(bins[static_cast<size_t>(k)]));
        // The floor sits 20 dB under the loudest bin: between a note's partials the log
        // spectrum is otherwise ruled by noise, which buries the ripple a chorus puts on
        // the partials themselves.
        const double floor = 0.01 * loudest;
        for (int32_t k = 0; k <= kHalf; ++k) logPower[static_cast<size_t>(k)] = std::log(std::norm(bins[static_cast<size_t>(k)]) + floor + 1e-30);
        const std::vector<double> c = realCepstrum(logPower, kFrame);
        std::vector<float> curve(static_cast<size_t>(track.bins));
        for (int32_t j = 0; j < track.bins; ++j) {
            const double q = (track.lag0 + track.lagStep * j) * 0.001 * sampleRate;
            const auto i = static_cast<size_t>(q);
            const double f = q - static_cast<double>(i);
            curve[static_cast<size_t>(j)] = i + 1 < static_cast<size_t>(kHalf) ? static_cast<float>((1.0 - f) * c[i] + f * c[i + 1]) : 0.0f;
        }
        track.curves.push_back(std::move(curve));
        track.times.push_back(static_cast<double>(s) / sampleRate);
    }
    if (track.curves.empty()) return track;
    std::vector<double> mean(static_cast<size_t>(track.bins), 0.0);
    for (const auto& curve : track.curves)
        for (size_t j = 0; j < mean.size(); ++j) mean[j] += curve[j];
    for (double& m : mean) m /= static_cast<double>(track.curves.size());
    // Each curve is scaled by its spread from 4 ms up: below, the higher notes' pitch
    // periods crowd in and would widen it.
    const auto scaleFrom = static_cast<size_t>(std::lround((4.0 - track.lag0) / track.lagStep));
    for (auto& curve : track.curves) {
        for (size_t j = 0; j < mean.size(); ++j) curve[j] = static_cast<float>(curve[j] - mean[j]);
        robustScoreCurve(curve, scaleFrom);
    }
    return track;
}

LagTrack trackResidualLag(std::span<const float> wet, std::span<const float> dry, double sampleRate,
                          std::span<const float> level)
{
    LagTrack track;
    const size_t usable = std::min(wet.size(), dry.size());
    const std::vector<size_t> starts = selectActiveFrames(dry.first(usable), kFrame, kHalf, -35.0);
    const std::vector<double> window = hannWindow(kFrame);
    const size_t bins = kHalf + 1;
    std::vector<float> frame(kFrame);
    std::vector<std::complex<double>> d(bins), y(bins), cross(bins);
    std::vector<double> dryPower(bins, 0.0);
    for (size_t s : starts) {
        frameSpectrum(dry.data() + s, window, frame, d);
        frameSpectrum(wet.data() + s, window, frame, y);
        for (size_t k = 0; k < bins; ++k) {
            cross[k] += std::conj(d[k]) * y[k];
            dryPower[k] += std::norm(d[k]);
        }
    }
    if (starts.empty()) return track;
    const double loudest = *std::max_element(dryPower.begin(), dryPower.end());
    std::vector<std::complex<double>> shortTransfer(bins);
    for (size_t k = 0; k < bins; ++k) shortTransfer[k] = cross[k] / (dryPower[k] + 1e-9 * loudest + 1e-30);
    // Only the transfer within 3 ms of time zero: the direct sound, not its echoes.
    std::vector<double> impulse(kFrame);
    realInverse(shortTransfer.data(), kFrame, impulse.data());
    const auto e = static_cast<int32_t>(0.003 * sampleRate);
    for (int32_t t = 0; t < kFrame; ++t)
        if (t > e && t < kFrame - e) impulse[static_cast<size_t>(t)] = 0.0;
    for (int32_t t = 0; t < kFrame; ++t) frame[static_cast<size_t>(t)] = static_cast<float>(impulse[static_cast<size_t>(t)]);
    realForward(frame.data(), kFrame, shortTransfer.data());

    std::vector<double> bandWeight(bins, 0.0);
    for (size_t k = 0; k < bins; ++k) {
        const double f = static_cast<double>(k) * sampleRate / kFrame;
        if (f > 150 && f < 8000)
            bandWeight[k] = std::sqrt(std::max(0.0, std::sin(std::numbers::pi * std::log(f / 150) / std::log(8000.0 / 150))));
    }

    std::vector<std::complex<double>> residual(bins), direct(bins);
    std::vector<double> r(kFrame), q(kFrame), weights;
    const auto reach = static_cast<int32_t>(0.002 * sampleRate);
    for (size_t s : starts) {
        frameSpectrum(dry.data() + s, window, frame, d);
        frameSpectrum(wet.data() + s, window, frame, y);
        double energy = 0.0, peak = 0.0;
        for (size_t k = 0; k < bins; ++k) {
            const double v = std::norm(d[k]);
            energy += (k == 0 || k == bins - 1) ? v : 2.0 * v;  // both halves of the full spectrum
            peak = std::max(peak, v);
        }
        if (level.size() >= s + kFrame) {
            double t = 0.0;
            for (int32_t k = 0; k < kFrame; ++k) {
                const double v = level[s + static_cast<size_t>(k)] * window[static_cast<size_t>(k)];
                t += v * v;
            }
            const double rho = std::clamp(kFrame * t / (energy + 1e-30), 0.0, 1.0);
            weights.push_back(rho * rho);
        }
        const double epsilon = 0.001 * peak;
        for (size_t k = 0; k < bins; ++k) {
            const double v = std::norm(d[k]);
            const double j = epsilon + v + 1e-30;
            const double alpha = v / j;
            residual[k] = (std::conj(d[k]) * y[k] / j - alpha * shortTransfer[k]) * bandWeight[k];
            direct[k] = shortTransfer[k] * alpha * bandWeight[k];
        }
        realInverse(residual.data(), kFrame, r.data());
        realInverse(direct.data(), kFrame, q.data());
        double g = 0.0;
        for (int32_t t = -reach; t <= reach; ++t) g = std::max(g, std::fabs(q[static_cast<size_t>((t + kFrame) % kFrame)]));
        std::vector<float> curve(static_cast<size_t>(track.bins));
        for (int32_t l = 0; l < track.bins; ++l) {
            const auto i = static_cast<int32_t>((4.0 + 0.1 * l) * 0.001 * sampleRate);
            curve[static_cast<size_t>(l)] =
                i + 1 < kFrame ? static_cast<float>(100.0 * std::max(std::fabs(r[static_cast<size_t>(i)]), std::fabs(r[static_cast<size_t>(i + 1)])) / (g + 1e-12))
                               : 0.0f;
        }
        track.curves.push_back(std::move(curve));
        track.times.push_back(static_cast<double>(s) / sampleRate);
    }
    if (!weights.empty() && weights.size() == track.curves.size()) {
        double mean = 0.0;
        for (double w : weights) mean += w;
        mean /= static_cast<double>(weights.size());
        if (mean > 1e-9)
            for (size_t i = 0; i < track.curves.size(); ++i)
                for (float& v : track.curves[i]) v = static_cast<float>(v * (weights[i] / mean));
    }
    return track;
}

void removeHeldLines(LagTrack& track)
{
    const size_t n = track.curves.size();
    const auto bins = static_cast<size_t>(track.bins);
    // A line held for a second or more: each bin's running median over ±0.5 s.
    std::vector<std::vector<float>> held(n, std::vector<float>(bins));
    std::vector<float> values;
    size_t first = 0, last = 0;  // the frames within 0.5 s of frame i: [first, last)
    for (size_t i = 0; i < n; ++i) {
        while (track.times[first] < track.times[i] - 0.5) ++first;
        while (last < n && track.times[last] <= track.times[i] + 0.5) ++last;
        for (size_t j = 0; j < bins; ++j) {
            values.clear();
            for (size_t k = first; k < last; ++k) values.push_back(track.curves[k][j]);
            const auto middle = values.begin() + static_cast<ptrdiff_t>(values.size() / 2);
            std::nth_element(values.begin(), middle, values.end());
            held[i][j] = *middle;
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < bins; ++j) track.curves[i][j] -= held[i][j];
    // A shorter line: a value that stands as high at the same lag two frames before and
    // after. A swing of a few ms moves several bins in that time, except at its turns.
    const std::vector<std::vector<float>> curves = track.curves;
    for (size_t i = 2; i + 2 < n; ++i)
        for (size_t j = 0; j < bins; ++j) {
            const float around = std::min(curves[i - 2][j], curves[i + 2][j]);
            if (around > 0.0f) track.curves[i][j] -= std::min(around, std::max(curves[i][j], 0.0f));
        }
}

LagModulationFit fitSwingInReference(const LagTrack& track)
{
    if (track.curves.size() < 12) return LagModulationFit{};
    return fullSearch(track, fineCoarseGrid());
}

LagModulationFit fitLagModulation(const LagTrack& track, const std::optional<LagModulationFit>& seed)
{
    if (track.curves.size() < 12) return LagModulationFit{};
    return seed ? refine(track, *seed) : fullSearch(track, CoarseGrid{});
}

double scoreLagModulation(const LagTrack& track, double centreMs, double depthMs, double rateHz)
{
    return bestPhaseMean(track, centreMs, depthMs, rateHz);
}

double pathBulk(const LagTrack& track, double centre, double depth, double rate)
{
    const size_t n = track.curves.size();
    if (n < 12) return 0.0;
    std::vector<float> sines;
    double best = -1e300, bestPhase = 0;
    for (int k = 0; k < 48; ++k) {
        fillSines(track, 0, n, rate, kTwoPi * k / 48, sines);
        const double sum = sumAlong(track, 0, n, sines.data(), centre, depth, 0.0);
        if (sum > best) {
            best = sum;
            bestPhase = kTwoPi * k / 48;
        }
    }
    fillSines(track, 0, n, rate, bestPhase, sines);
    std::vector<float> along(n, 0.0f);
    for (size_t j = 0; j < n; ++j) valueAt(track, track.curves[j].data(), centre + depth * sines[j], along[j]);
    const size_t kept = n * 4 / 5;
    std::nth_element(along.begin(), along.begin() + static_cast<ptrdiff_t>(kept), along.end());
    double sum = 0.0;
    for (size_t j = 0; j < kept; ++j) sum += along[j];
    return sum / static_cast<double>(kept);
}

double rateContrast(const LagModulationFit& fit, const LagTrack& track, double centreMs, double score)
{
    double strongest = 0.0;
    for (double m : kWrongRates) strongest = std::max(strongest, bestPhaseMean(track, centreMs, fit.depthMs, fit.rateHz * m));
    return score - strongest;
}

std::vector<size_t> shuffledFrameOrder(size_t count)
{
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    // Written out: the standard library's shuffles and distributions differ between
    // implementations, and the same input must give the same answer everywhere.
    std::mt19937 random(4242);
    for (size_t i = 1; i < count; ++i) {
        const uint64_t bound = i + 1;
        uint64_t product;
        do {
            product = static_cast<uint64_t>(random()) * bound;
        } while ((product & 0xFFFFFFFFu) < ((uint64_t{1} << 32) - bound) % bound);
        const size_t j = static_cast<size_t>(product >> 32);
        if (j != i) std::swap(order[i], order[j]);
    }
    return order;
}

bool estimateChorus(const ChorusContext& c)
{
    EffectMatchParams dryParams = c.working;
    dryParams.chorusOn = false;
    const std::vector<float> dry = renderThroughEffects(c.played, c.playRate, dryParams);
    // Unpaired, the notes' own pitch lines stand still while a chorus swings: they are
    // taken out of every track the decision reads.
    const auto track = [&](std::span<const float> signal, double rate) {
        if (c.paired) return trackResidualLag(signal, dry, rate, c.played);
        LagTrack t = trackCepstralLag(signal, rate);
        removeHeldLines(t);
        return t;
    };
    const auto fitSwing = [&](const LagTrack& t) { return c.paired ? fitLagModulation(t) : fitSwingInReference(t); };
    // Unpaired, what the reference alone shows depends on none of the settings: a second
    // estimate (once a reverb is found) takes it from the first.
    ReferenceSwing local;
    ReferenceSwing& swing = !c.paired && c.referenceSwing != nullptr ? *c.referenceSwing : local;
    if (!swing.read) {
        swing.track = track(c.reference, c.refRate);
        swing.fit = fitSwing(swing.track);
        swing.read = true;
    }
    const LagTrack& reference = swing.track;
    const LagModulationFit& fit = swing.fit;
    emDebugPrint("[em] chorus rastreio: quadros=%zu c=%.2f a=%.2f r=%.3f score=%.3f flat=%.3f (%lld ms)\n",
                 reference.curves.size(), fit.centreMs, fit.depthMs, fit.rateHz, fit.score, fit.flatScore,
                 elapsedMs(c.start));
    if (!(fit.score > -1e8 && fit.depthMs >= 0.3)) return false;

    // What scores without this chorus: the dry render, wrong rates, the track shuffled in time.
    double dirt = scoreLagModulation(track(dry, c.playRate), fit.centreMs, fit.depthMs, fit.rateHz);
    for (double m : kWrongRates) dirt = std::max(dirt, scoreLagModulation(reference, fit.centreMs, fit.depthMs, fit.rateHz * m));
    if (!swing.shuffledScore) {
        LagTrack shuffled = reference;
        const std::vector<size_t> order = shuffledFrameOrder(reference.curves.size());
        for (size_t i = 0; i < order.size(); ++i) shuffled.curves[i] = reference.curves[order[i]];
        swing.shuffledScore = fitSwing(shuffled).score;
    }
    if (*swing.shuffledScore > -1e8) dirt = std::max(dirt, *swing.shuffledScore);

    EffectMatchParams calibration = dryParams;
    calibration.chorusOn = true;
    calibration.chorusRateHz = std::clamp(fit.rateHz, 0.05, 8.0);
    calibration.chorusDepthPercent = std::clamp(fit.depthMs * 0.125 * 100.0, 2.0, 100.0);
    double cal[3];
    static constexpr double kMixes[3] = {15, 30, 50};
    for (int k = 0; k < 3; ++k) {
        calibration.chorusMixPercent = kMixes[k];
        const std::vector<float> render = renderThroughEffects(c.played, c.playRate, calibration);
        const LagTrack rendered = track(render, c.playRate);
        // The reference's score is taken at the rate fitted to it. The chorus runs its
        // phase in single precision, so a render's swing runs up to a few tenths of a
        // percent off the rate it was given: unpaired, the calibration is scored at its
        // own best rate nearby as well, or it reads every mix too high.
        double score = scoreLagModulation(rendered, 15, fit.depthMs, calibration.chorusRateHz);
        if (!c.paired)
            for (int step = -6; step <= 6; ++step)
                score = std::max(score, scoreLagModulation(rendered, 15, fit.depthMs, calibration.chorusRateHz * (1.0 + 0.0005 * step)));
        cal[k] = rateContrast(fit, rendered, 15, score);
    }

    const double rise = fit.score - std::max(fit.flatScore, dirt);
    emDebugPrint("[em] chorus: score=%.3f flat=%.3f sujeira=%.3f subida=%.3f cal %.3f %.3f %.3f (%lld ms)\n", fit.score,
                 fit.flatScore, dirt, rise, cal[0], cal[1], cal[2], elapsedMs(c.start));
    // Unpaired, the dirt holds what the whole fine search finds in the shuffled track, and
    // a swing found among the strings' lines must stand well clear of it.
    const double dirtShare = c.paired ? 0.25 : 0.5;
    // Unpaired, the search reads a half-millisecond swing (the shallowest a pedal offers)
    // a few hundredths either side of it.
    const double shallowest = c.paired ? 0.5 : 0.45;
    // Unpaired, a rise this faint is the strings' own chance whatever the calibrations
    // say: a reverb found first smears their swing, and with it the bar they set.
    const double leastRise = c.paired ? 0.0 : 0.2;
    // Unpaired, a chance path threaded through the notes' own pitch lines (mostly
    // centres of 5–10 ms, where the strings' periods lie) can rise as far as a faint
    // chorus, but it stands high only where it crosses a note's line; a chorus's path
    // lies on its line in most frames. Over a development population of unpaired pairs
    // made outside the engine (tests/effect_match/take_population_test.cpp: 96 dry and
    // 96 room analyses in takes of 20 and 15 s, 48 choruses of 5–25 ms ± 0.5–5 ms at
    // 0.2–3 Hz and 30–60 % mix, mono and wide) the chance paths that passed every other
    // bar had a bulk (pathBulk) of −0.002 at most; the choruses read at their rate 0.157
    // and up (0.41 and up but for one wide 13 ms ± 0.7 ms chorus), those of the earlier
    // issue's table (unpaired_takes_test.cpp) 0.294 and up. The bar sits 0.077 over the
    // one and 0.082 under the other (in the track's robust units).
    const double bulk = c.paired ? 0.0 : pathBulk(reference, fit.centreMs, fit.depthMs, fit.rateHz);
    emDebugPrint("[em] chorus: corpo do caminho %.3f\n", bulk);
    const bool accepted = fit.rateHz >= 0.1 && fit.rateHz <= 6 && fit.depthMs >= shallowest && cal[1] > 0.05 &&
                          rise > 0.35 * cal[1] && rise > dirtShare * std::max(fit.flatScore, dirt) &&
                          rise > leastRise && (c.paired || bulk > kUnpairedPathBulk);
    if (!accepted) return false;

    // The mix is read where the reference stands among the calibrations. Paired, by the
    // rise; unpaired, by the same measure the calibrations take (the swing over wrong
    // rates): the rise there also subtracts the best swing a whole search finds in a
    // shuffled track, which no calibration pays, and would read every mix too low.
    const double heard = c.paired ? rise : rateContrast(fit, reference, fit.centreMs, fit.score);
    double mix;
    if (cal[0] >= heard) mix = std::clamp(heard / (cal[0] + 1e-9), 0.0, 1.0) * 15;
    else if (cal[1] >= heard) mix = 15 + (heard - cal[0]) * 15 / (cal[1] - cal[0] + 1e-9);
    else mix = 30 + std::clamp((heard - cal[1]) / (cal[2] - cal[1] + 1e-9), 0.0, 1.0) * 20;

    c.working.chorusOn = true;
    c.working.chorusRateHz = calibration.chorusRateHz;
    c.working.chorusDepthPercent = calibration.chorusDepthPercent;
    c.working.chorusMixPercent = std::clamp(mix, 5.0, 50.0);
    c.result.setMetric(9, fit.centreMs);
    c.result.setMetric(1, std::clamp(rise / cal[1], 0.0, 1.0));
    return true;
}

}  // namespace quillo::analysis
