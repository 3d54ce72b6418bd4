#pragma once
// What a tone-match analysis is asked for and what it gives back: the curves
// the chart draws, the figures and warnings the page shows, and the merged
// impulse response that the clone is saved from.
#include "engine_bridge/engine_types.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillo::app {

// Everything the worker needs, copied to it.
struct ToneMatchRequest {
    std::vector<float> reference;  // mono
    double referenceRate = 48000.0;
    std::vector<float> guitar;     // the rig's processed output, mono
    double guitarRate = 48000.0;
    int smoothing = 6;             // fraction of an octave: 3, 6 or 12
    double amount = 1.0;           // 0..1
    bool live = false;             // both recorded at once from the same playing
    std::optional<std::vector<float>> cabinet;  // the first second of the cabinet response now playing
};

struct ToneMatchAnalysis {
    bool ok = false;
    QString message;  // the engine's text, or why the merge failed; not shown on success

    // One value per point of the frequency axis (at most 2048).
    std::vector<double> frequencies;   // Hz
    std::vector<double> referenceDb;
    std::vector<double> guitarDb;
    std::vector<double> requestedDb;   // the correction asked for
    std::vector<double> realDb;        // the response of the filter made

    double levelDifferenceDb = 0.0;
    double errorBeforeDb = 0.0;        // mean spectral difference before the correction
    double errorAfterDb = 0.0;         // and after it
    double lowCoverage = 0.0;          // 0..1: how well the playing covered each band
    double middleCoverage = 0.0;
    double highCoverage = 0.0;
    std::optional<double> confidence;  // 0..1; none when not measured (a reference from a file)

    std::optional<std::vector<float>> mergedIr;  // 48 kHz, at most 8192 samples
    std::optional<double> cutEnergyDb;           // energy lost to the length limit, relative to the whole

    static constexpr const char* kMergeFailed = "Não deu para juntar a correção ao gabinete.";

    static ToneMatchAnalysis failed(const QString& message);
    // The engine's answer, and the merge with the cabinet when one was made
    // (none when there was no cabinet to merge with). A merge that gives
    // nothing fails an analysis the engine found good.
    static ToneMatchAnalysis fromNative(const QuilloToneMatchNativeResult& engine,
                                        const std::optional<QuilloIrMergeResult>& merge);

    // What the page warns about, in order; none for a failed analysis.
    QStringList warnings() const;
    // 0..1: the share of the difference the correction removed.
    double improvement() const;
};

}  // namespace quillo::app
