/*
 * Turns the engine's effect-analysis output into an EffectMatchAnalysis and builds the page's text
 * from it. fromNative reads each metric by its named position, with 0 where the list is short, and
 * decodes the suggested values through EffectMatchParams::fromList. warnings and musicalTime then
 * work only from the stored fields, so they give the same text however the value was built.
 */
#include "features/tone_match/domain/effect_match_analysis.h"

#include "features/tone_match/domain/match_result_positions.h"

#include <cmath>

namespace quillo::app {
namespace {

// The centre-delay band, in ms, outside which a found chorus earns the warning that its centre
// differs from the rig's.
constexpr double kChorusCentreLowMs = 9.0;
constexpr double kChorusCentreHighMs = 21.0;

// Positions past the end read as 0, and so do negative ones, which wrap to a huge unsigned index;
// a list of 10 metrics gives 0 for kDifferenceAfterDb (11).
double metricAt(std::span<const double> metrics, int index)
{
    return static_cast<std::size_t>(index) < metrics.size() ? metrics[static_cast<std::size_t>(index)] : 0.0;
}

// Metric 6 rounded; anything not a small whole number means no note value.
int noteValueCode(double x)
{
    // Rounds before checking, so 2.6 becomes 3; NaN, infinities and magnitudes above 1000 become
    // 0, which also keeps the int conversion in range.
    const double r = std::round(x);
    return std::isfinite(r) && std::abs(r) <= 1000.0 ? static_cast<int>(r) : 0;
}

QString noteValueName(int code)
{
    // Codes outside 1..6, 0 included, give an empty name, which musicalTime reads as no note
    // value.
    switch (code) {
    case 1: return QStringLiteral("semínima");
    case 2: return QStringLiteral("colcheia pontuada");
    case 3: return QStringLiteral("colcheia");
    case 4: return QStringLiteral("tercina de semínima");
    case 5: return QStringLiteral("semínima pontuada");
    case 6: return QStringLiteral("mínima");
    default: return {};
    }
}

// Rounds half away from zero and prints no decimals: 352.5 gives "353".
QString whole(double x) { return QString::number(std::round(x), 'f', 0); }

}  // namespace

EffectMatchAnalysis EffectMatchAnalysis::failed(const QString& message)
{
    EffectMatchAnalysis a;
    a.message = message;
    return a;
}

// ok and message are copied as given; nothing here checks them against the metrics.
EffectMatchAnalysis EffectMatchAnalysis::fromNative(std::span<const double> metrics, const QString& message, bool ok,
                                                    bool sameClock, std::span<const double> parameters)
{
    EffectMatchAnalysis a;
    a.ok = ok;
    a.message = message;
    a.found = EffectMatchParams::fromList(parameters);
    a.delayScore = metricAt(metrics, EffectMatchMetric::kDelayScore);
    a.chorusScore = metricAt(metrics, EffectMatchMetric::kChorusScore);
    a.reverbScore = metricAt(metrics, EffectMatchMetric::kReverbScore);
    a.secondDelayMs = metricAt(metrics, EffectMatchMetric::kSecondDelayMs);
    a.tempoBpm = metricAt(metrics, EffectMatchMetric::kTempoBpm);
    a.noteValue = noteValueCode(metricAt(metrics, EffectMatchMetric::kNoteValue));
    a.chorusCentreMs = metricAt(metrics, EffectMatchMetric::kChorusCentreMs);
    a.differenceBeforeDb = metricAt(metrics, EffectMatchMetric::kDifferenceBeforeDb);
    a.differenceAfterDb = metricAt(metrics, EffectMatchMetric::kDifferenceAfterDb);
    // The metric arrives as a number; anything above 0.5 counts as true, the same threshold the
    // parameter flags use.
    a.renderedComparison = metricAt(metrics, EffectMatchMetric::kRenderedComparison) > 0.5;
    a.sameClock = sameClock;
    return a;
}

QStringList EffectMatchAnalysis::warnings() const
{
    QStringList out;
    // Warnings are appended in a fixed order: second delay, file mode, chorus centre, hidden
    // chorus.
    if (secondDelayMs > 0.0)
        out << QStringLiteral("A referência parece ter um SEGUNDO delay (%1 ms). A QUILLO tem um delay só: foi usado o "
                              "principal.")
                   .arg(whole(secondDelayMs));
    if (!sameClock)
        out << QStringLiteral("Modo arquivo: as medidas dependem de você ter tocado parecido com a referência (notas "
                              "soltas e pausas no fim das frases ajudam a medir o reverb).");
    // This one figure is written with a decimal point, unlike the other match texts.
    if (found.chorusOn && (chorusCentreMs < kChorusCentreLowMs || chorusCentreMs > kChorusCentreHighMs))
        out << QStringLiteral("O chorus da referência balança em volta de %1 ms; o da QUILLO fica em volta de 15 ms. "
                              "Velocidade e profundidade foram copiadas.")
                   .arg(QString::number(chorusCentreMs, 'f', 1));
    // Fires only when reverb was found without a chorus, whatever the delay result.
    if (!found.chorusOn && found.reverbOn)
        out << QStringLiteral("Chorus não encontrado. Com reverb e delay juntos, um chorus pode ficar escondido nas "
                              "caudas; se você ouve chorus na referência, ligue o chorus e ajuste de ouvido (e confira "
                              "o reverb: ele pode ter saído um pouco mais curto).");
    return out;
}

QString EffectMatchAnalysis::musicalTime() const
{
    const QString name = noteValueName(noteValue);
    // The negated test also makes a NaN tempo give an empty result; code 3 at 119.6 BPM gives
    // "colcheia a 120 BPM".
    if (name.isEmpty() || !(tempoBpm > 0.0)) return {};
    return name + QStringLiteral(" a ") + whole(tempoBpm) + QStringLiteral(" BPM");
}

}  // namespace quillo::app
