/*
 * Turns a tone library item and its analysis into the texts the detail panel shows. These are the
 * "use" box with its readiness lines and play button, the A/B compare button state, the status
 * chips, report findings grouped by severity, the technical and author tables, label suggestions
 * and a shortened id. Each function here reads only its arguments and returns a value, so the
 * panel can rebuild from them at any time without keeping display state.
 */
#include "features/tone_library/presentation/panels/tone_item_detail_view.h"

#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/presentation/tone_ui.h"

#include <cmath>

namespace quillo::app {
namespace {

// Shared by both boxes as the reason shown when the file and the test are fine but the analysis
// verdict still forbids use.
const QString kBusyReason = QStringLiteral("Indisponível no som enquanto houver um problema no relatório abaixo.");

// A NAM capture is usable only with the stored copy ok, an engine-level test, and a compatible or
// compatible-with-limits verdict. Only the first failing condition is reported, so a missing copy
// hides a missing engine test.
ToneUseBox namBox(const ToneLibraryItem& item)
{
    ToneUseBox box;
    const ToneAnalysis& a = item.analysis;
    const ToneCompatibility verdict = a.compatibility();
    box.usable = item.fileStatus == ToneItemFileStatus::ok && a.verification == ToneVerificationLevel::engine &&
                 (verdict == ToneCompatibility::compatible || verdict == ToneCompatibility::compatibleWithLimits);
    if (!box.usable) {
        if (item.fileStatus != ToneItemFileStatus::ok)
            box.lines << QStringLiteral("A cópia guardada não está disponível.");
        else if (a.verification != ToneVerificationLevel::engine)
            box.lines << QStringLiteral("Ainda não foi testado no motor real. Use \"Analisar de novo\".");
        else
            box.lines << kBusyReason;
        return box;
    }
    box.lines << QStringLiteral("Pronto para tocar. No LIVE: Setup > Amplifier > MINHA BIBLIOTECA.");
    // No NAM data at all is treated the same as a file that does not say whether a cabinet is
    // included.
    const std::optional<bool> cabinet = a.nam ? a.nam->includesCabinet : std::nullopt;
    if (!cabinet)
        box.lines << QStringLiteral("· O arquivo não diz se inclui gabinete: o gabinete da QUILLO fica ligado. Ouça com e sem.");
    else if (*cabinet)
        box.lines << QStringLiteral("· A captura já inclui gabinete: o gabinete da QUILLO é desligado com este amp.");
    else
        box.lines << QStringLiteral("· Captura só do amp: use com um gabinete (IR).");
    // These two notes follow every usable capture, whatever the cabinet answer.
    box.lines << QStringLiteral("· Toca como foi capturado (sem os ajustes de timbre dos amps de fábrica). Nível pelo volume informado no arquivo.");
    box.lines << QStringLiteral("· Knob GAIN do amp: funciona, mas sem a compensação de volume medida dos amps de fábrica (também muda o volume).");
    box.button = QStringLiteral("Ouvir agora no amplificador");
    return box;
}

// Unlike a NAM capture, an IR needs no engine-level test: it needs an engine copy, an ok file
// status, and any verdict except incompatible.
ToneUseBox irBox(const ToneLibraryItem& item)
{
    ToneUseBox box;
    box.isIr = true;
    box.usable = item.conversion && item.fileStatus == ToneItemFileStatus::ok &&
                 item.analysis.compatibility() != ToneCompatibility::incompatible;
    if (box.usable)
        box.lines << QStringLiteral("Pronto para tocar. No LIVE: Setup > Gabinete > MINHA BIBLIOTECA.");
    else if (!item.conversion)
        box.lines << QStringLiteral("Sem cópia para o motor: este IR não pode ser usado no som.");
    else
        box.lines << kBusyReason;
    // The conversion steps are listed even when the IR is not usable, for example when the stored
    // copy is missing, so the guitarist still sees what the engine copy did.
    if (item.conversion) {
        box.lines << QStringLiteral("Cópia para o motor (o seu arquivo não muda):");
        box.lines << QStringLiteral("· Mono, float 32 bits, 48 kHz.");
        for (const QString& step : item.conversion->steps) box.lines << QStringLiteral("· ") + step;
    }
    // An unusable IR leaves the button text empty, which is how the box carries "no play button".
    if (box.usable) box.button = QStringLiteral("Ouvir agora no gabinete");
    return box;
}

// A value with one decimal and its unit, "-18,2 dB".
QString withUnit(double x, const char* unit) { return toneN(x) + QString::fromUtf8(unit); }

}  // namespace

ToneUseBox ToneItemDetailView::useBox(const ToneLibraryItem& item)
{
    // Every kind other than impulseResponse is treated as a NAM capture.
    return item.kind == ToneFileKind::impulseResponse ? irBox(item) : namBox(item);
}

// When A/B is not usable, the button keeps its default state and is not shown. Otherwise it is
// shown, but it is enabled only with at least one candidate and no comparison already open. For
// example, 3 candidates with a comparison open gives the level-matched label, no tooltip, and a
// disabled button. A negative count gets the "no other item" label but no tooltip, since the
// tooltip checks for exactly zero.
ToneCompareButton ToneItemDetailView::compareButton(bool abUsable, int candidates, bool comparisonOpen)
{
    ToneCompareButton b;
    if (!abUsable) return b;
    b.shown = true;
    b.label = candidates > 0 ? QStringLiteral("Comparar A/B com nível igualado")
                             : QStringLiteral("Comparar A/B (sem outro item para comparar)");
    if (candidates == 0) b.tooltip = QStringLiteral("Importe outro item do mesmo tipo para comparar.");
    b.enabled = candidates > 0 && !comparisonOpen;
    return b;
}

QString ToneItemDetailView::verificationChip(ToneVerificationLevel level)
{
    switch (level) {
    case ToneVerificationLevel::engine: return QStringLiteral("Testado no motor real");
    case ToneVerificationLevel::structure: return QStringLiteral("Estrutura conferida");
    case ToneVerificationLevel::none: break;
    }
    // The none level, and any value outside the enum, falls through to the "could not read" chip.
    return QStringLiteral("Não foi possível ler");
}

QString ToneItemDetailView::fileStatusChip(ToneItemFileStatus status)
{
    switch (status) {
    case ToneItemFileStatus::missing: return QStringLiteral("Cópia não encontrada");
    case ToneItemFileStatus::changed: return QStringLiteral("Cópia alterada fora da QUILLO");
    case ToneItemFileStatus::ok: break;
    }
    // An ok status gives an empty string, so no file chip is shown for it.
    return {};
}

QString ToneItemDetailView::copyNote(ToneItemFileStatus status)
{
    // The copy note reuses the chip wording for missing and changed copies and adds its own text
    // only for ok.
    return status == ToneItemFileStatus::ok ? QStringLiteral("Cópia íntegra") : fileStatusChip(status);
}

// Groups follow this fixed order, most severe first. Findings keep their input order inside each
// group, and empty groups are dropped. A finding whose severity is not in this list appears in no
// group.
std::vector<ToneFindingGroup> ToneItemDetailView::reportGroups(const std::vector<ToneFinding>& findings)
{
    const std::pair<ToneFindingSeverity, const char*> order[] = {
        {ToneFindingSeverity::blocking, "Impede o uso"},
        {ToneFindingSeverity::limitation, "Limitações"},
        {ToneFindingSeverity::unverifiable, "A confirmar"},
        {ToneFindingSeverity::info, "Informações"},
    };
    std::vector<ToneFindingGroup> out;
    for (const auto& [severity, heading] : order) {
        ToneFindingGroup group{QString::fromUtf8(heading), {}};
        for (const ToneFinding& f : findings)
            if (f.severity == severity) group.findings.push_back(f);
        if (!group.findings.empty()) out.push_back(std::move(group));
    }
    return out;
}

QString ToneItemDetailView::peakText(double peakDbfs)
{
    // A non-finite peak, such as minus infinity, is shown as the word for silence instead of a
    // number.
    if (!std::isfinite(peakDbfs)) return QStringLiteral("silêncio");
    return withUnit(peakDbfs, " dBFS");
}

ToneTechnicalData ToneItemDetailView::technicalData(const ToneAnalysis& analysis)
{
    ToneTechnicalData out;
    if (const auto& ir = analysis.ir) {
        out.ir = {
            {QStringLiteral("Formato"), ir->formatLabel},
            {QStringLiteral("Taxa"), ToneUi::khz(static_cast<double>(ir->sampleRate))},
            {QStringLiteral("Canais"), ToneUi::channels(ir->channels)},
            {QStringLiteral("Duração"), toneN(ir->sampleRate < 1 ? 0.0 : ir->durationMs()) + QStringLiteral(" ms (") +
                                            QString::number(ir->frames) + QStringLiteral(" amostras)")},
            {QStringLiteral("Pico"), peakText(ir->peakDbfs)},
            {QStringLiteral("Silêncio no início"), toneDec(2, ir->leadingSilenceMs) + QStringLiteral(" ms")},
        };
        // The row for energy after 170 ms appears only when some energy lies beyond the limit.
        if (ir->energyBeyondLimitPercent > 0)
            out.ir.push_back({QStringLiteral("Energia após 170 ms"), toneDec(2, ir->energyBeyondLimitPercent) + QStringLiteral("%")});
    }
    if (const auto& nam = analysis.nam) {
        const auto cabinet = nam->includesCabinet;
        out.nam = {
            {QStringLiteral("Tipo de modelo"), ToneUi::archLabel(*nam)},
            {QStringLiteral("Estrutura"), nam->configSummary},
            {QStringLiteral("Versão do formato"), nam->version.value_or(QStringLiteral("não informada"))},
            {QStringLiteral("Taxa"), nam->sampleRate ? ToneUi::khz(*nam->sampleRate) : QStringLiteral("não informada")},
            {QStringLiteral("Pesos"), QString::number(nam->weightCount)},
            {QStringLiteral("Inclui gabinete"), !cabinet ? QStringLiteral("Não informado")
                                                : *cabinet ? QStringLiteral("Sim")
                                                           : QStringLiteral("Não (use um IR)")},
        };
    }
    // The probe table always starts with CPU and load time. The optional peak, idle and inharmonic
    // rows follow only when measured, and the level adjustment always comes last.
    if (const auto& p = analysis.probe) {
        std::vector<ToneDetailLine> lines{
            {QStringLiteral("CPU"), toneN(p->realtimePercent) + QStringLiteral("% de um núcleo")},
            {QStringLiteral("Tempo de carga"), toneDec(0, p->loadMs) + QStringLiteral(" ms")},
        };
        if (p->pluckPeakDbfs) lines.push_back({QStringLiteral("Pico com palhetada"), withUnit(*p->pluckPeakDbfs, " dBFS")});
        if (p->silencePeakDbfs) lines.push_back({QStringLiteral("Som sem tocar"), withUnit(*p->silencePeakDbfs, " dBFS")});
        if (p->inharmonicDb) lines.push_back({QStringLiteral("Inarmônico"), withUnit(*p->inharmonicDb, " dB")});
        lines.push_back({QStringLiteral("Ajuste de nível"), withUnit(p->recommendedOutputDb, " dB")});
        out.probe = std::move(lines);
    }
    return out;
}

std::optional<std::vector<ToneDetailLine>> ToneItemDetailView::authorData(const ToneAnalysis& analysis)
{
    // No author section is given for an item that is not NAM or has no NAM data. A NAM item with
    // no metadata set gets an empty list instead, which is a section with no rows.
    if (analysis.kind != ToneFileKind::nam || !analysis.nam) return std::nullopt;
    const NamMetadata& m = analysis.nam->metadata;
    std::vector<ToneDetailLine> out;
    // Both helpers skip absent fields, so rows appear only for metadata that is present, in the
    // fixed order of the calls below.
    const auto text = [&](const char* label, const std::optional<QString>& v) {
        if (v) out.push_back({QString::fromUtf8(label), *v});
    };
    const auto number = [&](const char* label, const std::optional<double>& v, const char* unit) {
        if (v) out.push_back({QString::fromUtf8(label), withUnit(*v, unit)});
    };
    text("Nome", m.name);
    text("Capturado por", m.modeledBy);
    text("Equipamento", m.gearMake);
    text("Modelo", m.gearModel);
    text("Tipo de captura", m.gearType);
    text("Timbre", m.toneType);
    number("Volume medido", m.loudness, " dB");
    number("Entrada calibrada", m.inputLevelDbu, " dBu");
    text("Data", m.date);
    return out;
}

// Returns at most eight library labels, in library order, that the item does not already carry;
// the check ignores case. For example, library {Clean, Lead, clean2} with carried {lead} gives
// {Clean, clean2}. Duplicates in the library are kept.
QStringList ToneItemDetailView::suggestions(const QStringList& library, const QStringList& carried)
{
    QStringList out;
    for (const QString& label : library) {
        if (out.size() == 8) break;
        if (!carried.contains(label, Qt::CaseInsensitive)) out << label;
    }
    return out;
}

QString ToneItemDetailView::shortId(const QString& id)
{
    // The ellipsis is always appended, even when the id is 16 characters or shorter, so "abc"
    // becomes "abc…".
    return id.left(16) + QStringLiteral("…");
}

}  // namespace quillo::app
