/*
 * Builds a ToneMatchAnalysis from the engine's curves and scalars plus the optional merge with the
 * cabinet, then derives the page's warnings and improvement share from the stored figures. The
 * merge decides success as much as the engine does: when a merge was attempted and gave no
 * samples, ok turns false, the message becomes kMergeFailed, and mergedIr and cutEnergyDb stay
 * empty.
 */
#include "features/tone_match/domain/tone_match_analysis.h"

#include "features/tone_match/domain/match_result_positions.h"
#include "features/tone_library/domain/tone_number_text.h"

#include <algorithm>
#include <cmath>

namespace quillo::app {
namespace {

// Coverage and confidence below 0.6 each add a warning; a value of exactly 0.6 passes.
constexpr double kCoverageFloor = 0.6;
constexpr double kConfidenceFloor = 0.6;
// A residual error above 1.5 dB and a level difference beyond 12 dB in either direction each add a
// warning.
constexpr double kErrorAfterCeilingDb = 1.5;
constexpr double kLevelDifferenceCeilingDb = 12.0;

double scalarAt(const std::vector<double>& scalars, int index)
{
    // Positions past the list's end read as 0, so a short scalar list leaves those figures at zero
    // instead of failing.
    return static_cast<std::size_t>(index) < scalars.size() ? scalars[static_cast<std::size_t>(index)] : 0.0;
}

// A whole number; a positive one keeps its "+" so a louder reference reads as such.
QString signedWhole(double x)
{
    // 3.4 gives "+3", -2.6 gives "-3", and 0.4 rounds to 0 and gets no sign.
    const double r = std::round(x);
    return (r > 0 ? QStringLiteral("+") : QString()) + QString::number(r, 'f', 0);
}

}  // namespace

ToneMatchAnalysis ToneMatchAnalysis::failed(const QString& message)
{
    ToneMatchAnalysis a;
    a.message = message;
    return a;
}

ToneMatchAnalysis ToneMatchAnalysis::fromNative(const QuilloToneMatchNativeResult& engine,
                                                const std::optional<QuilloIrMergeResult>& merge)
{
    ToneMatchAnalysis a;
    // No merge at all (nullopt) leaves success to the engine; an attempted merge counts only when
    // it produced samples.
    const bool merged = merge && !merge->merged.empty();
    a.ok = engine.ok && (!merge || merged);
    // kMergeFailed replaces the message only when the engine itself succeeded; an engine failure
    // keeps the engine's text.
    a.message = engine.ok && merge && !merged ? QString::fromUtf8(kMergeFailed) : engine.message;

    a.frequencies = engine.curves[ToneMatchCurve::kFrequencies];
    a.referenceDb = engine.curves[ToneMatchCurve::kReference];
    a.guitarDb = engine.curves[ToneMatchCurve::kGuitar];
    a.requestedDb = engine.curves[ToneMatchCurve::kRequested];
    a.realDb = engine.curves[ToneMatchCurve::kReal];

    const std::vector<double>& s = engine.scalars;
    a.levelDifferenceDb = scalarAt(s, ToneMatchScalar::kLevelDifference);
    a.errorBeforeDb = scalarAt(s, ToneMatchScalar::kErrorBefore);
    a.errorAfterDb = scalarAt(s, ToneMatchScalar::kErrorAfter);
    a.lowCoverage = scalarAt(s, ToneMatchScalar::kLowCoverage);
    a.middleCoverage = scalarAt(s, ToneMatchScalar::kMiddleCoverage);
    a.highCoverage = scalarAt(s, ToneMatchScalar::kHighCoverage);
    // The engine gives a negative confidence when it did not measure one.
    if (static_cast<std::size_t>(ToneMatchScalar::kConfidence) < s.size() && s[ToneMatchScalar::kConfidence] >= 0.0)
        a.confidence = s[ToneMatchScalar::kConfidence];

    if (merged) {
        a.mergedIr = merge->merged;
        a.cutEnergyDb = merge->tailDb;
    }
    return a;
}

QStringList ToneMatchAnalysis::warnings() const
{
    QStringList out;
    // A failed analysis gives no warnings, whatever its figures.
    if (!ok) return out;
    if (lowCoverage < kCoverageFloor)
        out << QStringLiteral("Pouco grave na gravação: toque mais notas nas cordas graves. Nos graves a correção foi "
                              "reduzida.");
    if (middleCoverage < kCoverageFloor)
        out << QStringLiteral("Pouco médio na gravação: toque acordes e notas no meio do braço.");
    if (highCoverage < kCoverageFloor)
        out << QStringLiteral("Pouco agudo na gravação: toque notas agudas e palhetadas abertas. Nos agudos a correção "
                              "foi reduzida.");
    if (confidence && *confidence < kConfidenceFloor)
        out << QStringLiteral("Confiança baixa (%1%): a referência distorce ou reage diferente do amp da QUILLO. A cor "
                              "foi copiada, mas a distorção continua a do amp escolhido. Tente um amp mais parecido.")
                   .arg(QString::number(std::round(*confidence * 100.0), 'f', 0));
    if (errorAfterDb > kErrorAfterCeilingDb)
        out << QStringLiteral("Ainda sobra diferença (%1 dB). Escolha um amp e um gabinete mais parecidos com a "
                              "referência e clone de novo.")
                   .arg(toneDec(1, errorAfterDb));
    // Tested on the absolute value, so a reference 13 dB quieter warns just like one 13 dB louder,
    // while signedWhole keeps the sign in the text.
    if (std::abs(levelDifferenceDb) > kLevelDifferenceCeilingDb)
        out << QStringLiteral("A referência e a QUILLO estavam com volumes muito diferentes (%1 dB). O cálculo "
                              "igualou, mas confira os níveis de entrada.")
                   .arg(signedWhole(levelDifferenceDb));
    return out;
}

double ToneMatchAnalysis::improvement() const
{
    // Also returns 0 when errorBeforeDb is NaN, because the test is written as a negation.
    if (!(errorBeforeDb > 0.0)) return 0.0;
    // 4 dB before and 1 dB after gives 0.75; an after larger than the before goes negative and is
    // clamped to 0.
    const double share = 1.0 - errorAfterDb / errorBeforeDb;
    return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
}

}  // namespace quillo::app
