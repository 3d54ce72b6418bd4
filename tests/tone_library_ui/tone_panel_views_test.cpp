// The view models of the import panel and the item detail, by table: what
// each count, line, label and state reads for the cases that decide them.
#include "features/tone_library/presentation/panels/tone_import_view.h"
#include "features/tone_library/presentation/panels/tone_item_detail_view.h"
#include "features/tone_library/presentation/tone_ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillo::app;

namespace {

// The code is the fixed "code" and the last field stays empty; only severity and message vary
// between findings.
ToneFinding finding(ToneFindingSeverity severity, const char* message)
{
    return {QStringLiteral("code"), severity, QString::fromUtf8(message), {}};
}

// With defaults the candidate is new and clean: an IR at a fixed path, verified to structure
// level, with a sha of 64 'a's that matches none of the library ids the tests use.
ToneImportCandidate candidate(std::vector<ToneFinding> findings = {}, std::optional<QString> duplicateOf = {},
                              bool restorable = false, std::optional<QString> sameSoundAs = {})
{
    ToneImportCandidate c;
    c.sourcePath = QStringLiteral("/downloads/x.wav");
    c.analysis.kind = ToneFileKind::impulseResponse;
    c.analysis.sha256 = QString(64, QLatin1Char('a'));
    c.analysis.verification = ToneVerificationLevel::structure;
    c.analysis.findings = std::move(findings);
    c.duplicateOf = std::move(duplicateOf);
    c.restorable = restorable;
    c.sameSoundAs = std::move(sameSoundAs);
    return c;
}

// One finding for each severity, each with its own message, so the test can tell which finding
// secondLine picked.
const ToneFinding kBlocking = finding(ToneFindingSeverity::blocking, "Taxa errada.");
const ToneFinding kLimit = finding(ToneFindingSeverity::limitation, "Longo demais.");
const ToneFinding kUnsure = finding(ToneFindingSeverity::unverifiable, "Não deu para medir.");
const ToneFinding kInfo = finding(ToneFindingSeverity::info, "Só para saber.");

// Reduces chips to their texts so a whole chip row can be compared as one list.
QStringList chipTexts(const std::vector<ToneCountChip>& chips)
{
    QStringList out;
    for (const auto& c : chips) out << c.text;
    return out;
}

}  // namespace

// The expected counts: ready 3 (the plain one, the restorable lib2, and the lib3 same-sound one
// whose limitation does not block); already there 3 (lib1, the blocked lib4, the batch copy bbbb);
// same sound 1; incompatible 1, because the blocked duplicate counts only as already there.
TEST(ToneImportView, CountsAndChipsCountIncompatibleOnlyAmongNewFiles)
{
    const std::vector<ToneImportCandidate> candidates{
        candidate(),                                                        // ready
        candidate({}, QStringLiteral("lib1")),                              // already there
        candidate({}, QStringLiteral("lib2"), true),                        // restores a missing copy: ready, not "already there"
        candidate({kLimit}, {}, false, QStringLiteral("lib3")),             // ready, same sound
        candidate({kBlocking}),                                             // incompatible
        candidate({kBlocking}, QStringLiteral("lib4")),                     // incompatible duplicate: only "already there"
        candidate({kInfo}, QStringLiteral("bbbb")),                         // second copy of the batch
    };
    const ToneImportCounts n = ToneImportView::counts(candidates);
    EXPECT_EQ(n.ready, 3);
    EXPECT_EQ(n.alreadyThere, 3);
    EXPECT_EQ(n.sameSound, 1);
    EXPECT_EQ(n.incompatible, 1);
    EXPECT_EQ(chipTexts(ToneImportView::previewChips(n)),
              (QStringList{"3 pronto(s)", "3 já na biblioteca", "1 com o mesmo som de outro item", "1 incompatível(is)"}));
    // An empty folder: the ready chip alone, at 0.
    EXPECT_EQ(chipTexts(ToneImportView::previewChips(ToneImportView::counts({}))), QStringList{"0 pronto(s)"});
}

TEST(ToneImportView, SecondLineTakesTheWorstFindingButNeverAnInformation)
{
    // The fallback is computed by ToneUi::techLine on the same analysis, so these cases check only
    // that an info finding falls through to it, not its wording.
    const auto tech = [](std::vector<ToneFinding> f) { return ToneUi::techLine(candidate(std::move(f)).analysis); };
    const struct {
        std::vector<ToneFinding> findings;
        QString expected;
    } cases[] = {
        {{kInfo, kLimit, kBlocking}, kBlocking.message},
        {{kInfo, kUnsure, kLimit}, kLimit.message},
        {{kUnsure, kInfo}, kUnsure.message},
        {{kInfo}, tech({kInfo})},
        {{}, tech({})},
    };
    for (const auto& c : cases) {
        ToneAnalysis a = candidate(c.findings).analysis;
        EXPECT_EQ(ToneImportView::secondLine(a), c.expected) << c.expected.toStdString();
    }
}

TEST(ToneImportView, MarkLineTestsRestoreThenLibraryThenBatchThenSameSound)
{
    // Only lib1 has a name; its characters < and & are expected unchanged inside the quotes.
    const ToneItemNameLookup nameOf = [](const QString& id) -> std::optional<QString> {
        if (id == QStringLiteral("lib1")) return QStringLiteral("Marshall <Plexi> & Co");
        return std::nullopt;
    };
    const struct {
        ToneImportCandidate c;
        std::optional<QString> expected;
    } cases[] = {
        {candidate({}, QStringLiteral("lib1"), true, QStringLiteral("lib1")), QStringLiteral("Restaura a cópia que tinha sumido")},
        {candidate({}, QStringLiteral("lib1")), QStringLiteral("Já está na biblioteca como \"Marshall <Plexi> & Co\"")},
        {candidate({}, QStringLiteral("sha-of-an-earlier-path")), QStringLiteral("Repetido neste lote")},
        {candidate({}, {}, false, QStringLiteral("lib1")), QStringLiteral("Mesmo som de \"Marshall <Plexi> & Co\"")},
        {candidate({}, {}, false, QStringLiteral("gone")), QStringLiteral("Mesmo som de \"?\"")},
        {candidate(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ToneImportView::markLine(c.c, nameOf), c.expected);
}

TEST(ToneImportView, AllTickedAndTheAddButtonFollowTheSelectableTicks)
{
    ToneImportSession s;
    s.phase = ToneImportPhase::preview;
    EXPECT_FALSE(ToneImportView::allTicked(s));  // nothing selectable: never all ticked
    EXPECT_EQ(ToneImportView::addLabel(s), QStringLiteral("Adicionar 0"));
    EXPECT_FALSE(ToneImportView::addEnabled(s));

    // Index 1 is blocked and index 3 is a duplicate, so only indexes 0 and 2 are selectable at
    // first.
    s.candidates = {candidate(), candidate({kBlocking}), candidate(), candidate({}, QStringLiteral("lib1"))};
    s.selected = {0};
    EXPECT_FALSE(ToneImportView::allTicked(s));
    s.selected = {0, 2};  // every selectable one; the blocked and the duplicate do not count
    EXPECT_TRUE(ToneImportView::allTicked(s));
    // The label counts the ticked selectable candidates: two here.
    EXPECT_EQ(ToneImportView::addLabel(s), QStringLiteral("Adicionar 2"));
    EXPECT_TRUE(ToneImportView::addEnabled(s));
    s.includeIncompatible = true;  // the incompatible one becomes selectable and is not ticked
    EXPECT_FALSE(ToneImportView::allTicked(s));
    s.selected = {0, 1, 2};
    // Once incompatible files are included, all three non-duplicates must be ticked; the duplicate
    // never counts.
    EXPECT_TRUE(ToneImportView::allTicked(s));

    // Only incompatible files: nothing to tick until they are kept too.
    ToneImportSession only;
    only.candidates = {candidate({kBlocking})};
    EXPECT_FALSE(ToneImportView::anySelectable(only));
    only.includeIncompatible = true;
    EXPECT_TRUE(ToneImportView::anySelectable(only));
}

TEST(ToneImportView, SubtitlesAndResultChips)
{
    ToneImportSession s;
    // A fresh session with no counts shows the searching text.
    EXPECT_EQ(ToneImportView::progressSubtitle(s), QStringLiteral("Procurando arquivos .nam e .wav…"));
    s.done = 3;
    s.total = 12;
    // Once counts are set, the subtitle is "done de total".
    EXPECT_EQ(ToneImportView::progressSubtitle(s), QStringLiteral("3 de 12"));
    s.phase = ToneImportPhase::committing;
    s.done = s.total = 0;
    // In the committing phase zero counts still read as a count, not as the searching text.
    EXPECT_EQ(ToneImportView::progressSubtitle(s), QStringLiteral("0 de 0"));
    // The preview subtitle counts analysed files (zero candidates here) and states that nothing
    // has been copied.
    EXPECT_EQ(ToneImportView::previewSubtitle(s), QStringLiteral("0 arquivo(s) analisado(s). Nada foi copiado ainda."));

    // An outcome for one path, with the given status and the remaining fields left empty.
    const auto out = [](ToneImportStatus st) { return ToneImportOutcome{QStringLiteral("/a/b.wav"), st, QString(), {}}; };
    // The added chip is present even at 0; duplicates read "já estava(m)".
    EXPECT_EQ(chipTexts(ToneImportView::resultChips({out(ToneImportStatus::duplicate), out(ToneImportStatus::duplicate)})),
              (QStringList{"0 adicionado(s)", "2 já estava(m)"}));
    // The order is added, already there, rejected, failed, with input order ignored; a status that
    // does not occur gets no chip, except the added chip.
    EXPECT_EQ(chipTexts(ToneImportView::resultChips({out(ToneImportStatus::failed), out(ToneImportStatus::imported),
                                                     out(ToneImportStatus::rejected), out(ToneImportStatus::imported)})),
              (QStringList{"2 adicionado(s)", "1 não entrou(aram)", "1 falha(s)"}));
}

// ---- item detail

namespace {

// By default the item is engine-verified and says nothing about a cabinet; its id is 64 'c's.
ToneLibraryItem nam(ToneVerificationLevel level = ToneVerificationLevel::engine, std::optional<bool> cabinet = std::nullopt)
{
    ToneLibraryItem item;
    item.id = QString(64, QLatin1Char('c'));
    item.kind = ToneFileKind::nam;
    item.analysis.kind = ToneFileKind::nam;
    item.analysis.verification = level;
    item.analysis.nam = NamTechnicalInfo{};
    item.analysis.nam->includesCabinet = cabinet;
    return item;
}

// Verified to structure level only; when converted, it carries two conversion steps that the use
// box lists after the fixed format line.
ToneLibraryItem ir(bool converted = true)
{
    ToneLibraryItem item;
    item.id = QString(64, QLatin1Char('d'));
    item.kind = ToneFileKind::impulseResponse;
    item.analysis.kind = ToneFileKind::impulseResponse;
    item.analysis.verification = ToneVerificationLevel::structure;
    if (converted) {
        ToneIrConversion c;
        c.steps = QStringList{QStringLiteral("Convertido de 44,1 kHz para 48 kHz."), QStringLiteral("Estéreo somado em mono.")};
        item.conversion = c;
    }
    return item;
}

// Takes the item by value, applies one change and returns it, so cases can stack changes inline
// inside the table.
template <typename F>
ToneLibraryItem with(ToneLibraryItem item, F change)
{
    change(item);
    return item;
}

// Lines shared by several cases: kPlay, kSound and kGain open every usable NAM box, and kProblem
// leads every box with a blocking finding or a missing file, apart from a missing NAM.
const QString kPlay = QStringLiteral("Pronto para tocar. No LIVE: Setup > Amplifier > MINHA BIBLIOTECA.");
const QString kSound = QStringLiteral("· Toca como foi capturado (sem os ajustes de timbre dos amps de fábrica). Nível pelo volume informado no arquivo.");
const QString kGain = QStringLiteral("· Knob GAIN do amp: funciona, mas sem a compensação de volume medida dos amps de fábrica (também muda o volume).");
const QString kProblem = QStringLiteral("Indisponível no som enquanto houver um problema no relatório abaixo.");

}  // namespace

// The item is missing, blocked or limited by pushing a finding or setting the file status; a
// limitation alone keeps the item usable.
TEST(ToneItemDetailView, UseBoxForEveryNamAndIrCase)
{
    const auto missing = [](ToneLibraryItem& i) { i.fileStatus = ToneItemFileStatus::missing; };
    const auto blocked = [](ToneLibraryItem& i) { i.analysis.findings.push_back(kBlocking); };
    const auto limited = [](ToneLibraryItem& i) { i.analysis.findings.push_back(kLimit); };
    const struct {
        const char* name;
        ToneLibraryItem item;
        QStringList lines;
        QString button;
    } cases[] = {
        {"nam with cabinet", nam(ToneVerificationLevel::engine, true),
         {kPlay, "· A captura já inclui gabinete: o gabinete da QUILLO é desligado com este amp.", kSound, kGain},
         "Ouvir agora no amplificador"},
        {"nam amp only, with limits", with(nam(ToneVerificationLevel::engine, false), limited),
         {kPlay, "· Captura só do amp: use com um gabinete (IR).", kSound, kGain}, "Ouvir agora no amplificador"},
        {"nam not saying", nam(),
         {kPlay, "· O arquivo não diz se inclui gabinete: o gabinete da QUILLO fica ligado. Ouça com e sem.", kSound, kGain},
         "Ouvir agora no amplificador"},
        {"nam missing copy (checked first)", with(with(nam(ToneVerificationLevel::structure), missing), blocked),
         {"A cópia guardada não está disponível."}, ""},
        {"nam structure only", nam(ToneVerificationLevel::structure),
         {"Ainda não foi testado no motor real. Use \"Analisar de novo\"."}, ""},
        {"nam incompatible", with(nam(), blocked), {kProblem}, ""},
        {"ir usable", ir(),
         {"Pronto para tocar. No LIVE: Setup > Gabinete > MINHA BIBLIOTECA.", "Cópia para o motor (o seu arquivo não muda):",
          "· Mono, float 32 bits, 48 kHz.", "· Convertido de 44,1 kHz para 48 kHz.", "· Estéreo somado em mono."},
         "Ouvir agora no gabinete"},
        {"ir without engine copy", ir(false), {"Sem cópia para o motor: este IR não pode ser usado no som."}, ""},
        {"ir incompatible with a copy", with(ir(), blocked),
         {kProblem, "Cópia para o motor (o seu arquivo não muda):", "· Mono, float 32 bits, 48 kHz.",
          "· Convertido de 44,1 kHz para 48 kHz.", "· Estéreo somado em mono."},
         ""},
        {"ir missing original", with(ir(), missing),
         {kProblem, "Cópia para o motor (o seu arquivo não muda):", "· Mono, float 32 bits, 48 kHz.",
          "· Convertido de 44,1 kHz para 48 kHz.", "· Estéreo somado em mono."},
         ""},
    };
    for (const auto& c : cases) {
        const ToneUseBox box = ToneItemDetailView::useBox(c.item);
        EXPECT_EQ(box.lines, c.lines) << c.name;
        EXPECT_EQ(box.button, c.button) << c.name;
        // Being usable is expected to mean exactly that the button has a label.
        EXPECT_EQ(box.usable, !c.button.isEmpty()) << c.name;
    }
}

TEST(ToneItemDetailView, CompareButtonLabelStateAndTooltip)
{
    const struct {
        bool usable;
        int candidates;
        bool open;
        ToneCompareButton expected;
    } cases[] = {
        {false, 3, false, {false, {}, false, {}}},
        {true, 0, false, {true, "Comparar A/B (sem outro item para comparar)", false, "Importe outro item do mesmo tipo para comparar."}},
        {true, 2, false, {true, "Comparar A/B com nível igualado", true, {}}},
        {true, 2, true, {true, "Comparar A/B com nível igualado", false, {}}},
    };
    for (const auto& c : cases) {
        const ToneCompareButton b = ToneItemDetailView::compareButton(c.usable, c.candidates, c.open);
        EXPECT_EQ(b.shown, c.expected.shown);
        EXPECT_EQ(b.label, c.expected.label);
        EXPECT_EQ(b.enabled, c.expected.enabled) << b.label.toStdString();
        EXPECT_EQ(b.tooltip, c.expected.tooltip);
    }
}

TEST(ToneItemDetailView, AtMostEightSuggestionsAndNoneTheItemCarriesInAnyCase)
{
    QStringList library;
    // Twelve tags, one of them "SOLO".
    for (const char* t : {"Limpo", "SOLO", "Base", "Crunch", "Ao vivo", "Estúdio", "Worship", "Blues", "Rock", "Jazz", "Fingerstyle", "Slide"})
        library << QString::fromUtf8(t);
    // "SOLO" matches the item's "solo" without regard to case and is dropped; that leaves 11 tags,
    // of which the first 8 are kept in library order; "Outra" is not in the library and so never
    // appears.
    const QStringList shown = ToneItemDetailView::suggestions(library, {QStringLiteral("solo"), QStringLiteral("Outra")});
    EXPECT_EQ(shown, (QStringList{"Limpo", "Base", "Crunch", "Ao vivo", "Estúdio", "Worship", "Blues", "Rock"}));
    EXPECT_TRUE(ToneItemDetailView::suggestions({}, {QStringLiteral("Solo")}).isEmpty());  // a closed library
}

TEST(ToneItemDetailView, TechnicalAndAuthorLinesWithTheirNumberTexts)
{
    // Peak: silence for minus infinity and NaN.
    EXPECT_EQ(ToneItemDetailView::peakText(-std::numeric_limits<double>::infinity()), QStringLiteral("silêncio"));
    EXPECT_EQ(ToneItemDetailView::peakText(std::nan("")), QStringLiteral("silêncio"));
    // One decimal with a comma: -3.04 reads "-3,0 dBFS".
    EXPECT_EQ(ToneItemDetailView::peakText(-3.04), QStringLiteral("-3,0 dBFS"));

    // 44100 Hz reads "44,1 kHz", two channels read "estéreo", 8192 frames at 44100 Hz are 185.76
    // ms and read "185,8 ms", and 1.234 ms of leading silence keeps two decimals.
    ToneAnalysis a = ir().analysis;
    a.ir = IrTechnicalInfo{};
    a.ir->formatLabel = QStringLiteral("PCM 24 bits");
    a.ir->sampleRate = 44100;
    a.ir->channels = 2;
    a.ir->frames = 8192;
    a.ir->peakDbfs = -std::numeric_limits<double>::infinity();
    a.ir->leadingSilenceMs = 1.234;
    const auto irLines = ToneItemDetailView::technicalData(a);
    EXPECT_EQ(irLines.ir, (std::vector<ToneDetailLine>{{"Formato", "PCM 24 bits"},
                                                       {"Taxa", "44,1 kHz"},
                                                       {"Canais", "estéreo"},
                                                       {"Duração", "185,8 ms (8192 amostras)"},
                                                       {"Pico", "silêncio"},
                                                       {"Silêncio no início", "1,23 ms"}}));
    // A rate of 0 gives a duration of "0,0 ms" instead of a failure, and energy beyond the limit
    // adds a final line with two decimals.
    a.ir->energyBeyondLimitPercent = 2.5;
    a.ir->sampleRate = 0;
    const auto beyond = ToneItemDetailView::technicalData(a).ir;
    EXPECT_EQ(beyond[3].value, QStringLiteral("0,0 ms (8192 amostras)"));
    EXPECT_EQ(beyond.back(), (ToneDetailLine{"Energia após 170 ms", "2,50%"}));

    ToneAnalysis m = nam().analysis;
    // Author loudness -18.24 reads "-18,2 dB"; the probe rounds 9.26 to "9,3%", 41.6 to a whole
    // "42 ms", and keeps one decimal for -40,0 and 3,0.
    m.nam->metadata.loudness = -18.24;
    m.probe = ToneProbeMetrics{};
    m.probe->realtimePercent = 9.26;
    m.probe->loadMs = 41.6;
    m.probe->inharmonicDb = -40.04;
    m.probe->recommendedOutputDb = 3.0;
    EXPECT_EQ(*ToneItemDetailView::authorData(m), (std::vector<ToneDetailLine>{{"Volume medido", "-18,2 dB"}}));
    const auto data = ToneItemDetailView::technicalData(m);
    // Fields the file leaves unset read as "não informada", or "Não informado" for the cabinet.
    EXPECT_EQ(data.nam[2], (ToneDetailLine{"Versão do formato", "não informada"}));
    EXPECT_EQ(data.nam[3], (ToneDetailLine{"Taxa", "não informada"}));
    EXPECT_EQ(data.nam[5], (ToneDetailLine{"Inclui gabinete", "Não informado"}));
    EXPECT_EQ(*data.probe, (std::vector<ToneDetailLine>{{"CPU", "9,3% de um núcleo"},
                                                        {"Tempo de carga", "42 ms"},
                                                        {"Inarmônico", "-40,0 dB"},
                                                        {"Ajuste de nível", "3,0 dB"}}));
    // An author field present but empty still shows; none at all gives the empty section.
    m.nam->metadata = NamMetadata{};
    EXPECT_TRUE(ToneItemDetailView::authorData(m)->empty());
    // A date that is set but empty still makes a line, with an empty value.
    m.nam->metadata.date = QString();
    EXPECT_EQ(*ToneItemDetailView::authorData(m), (std::vector<ToneDetailLine>{{"Data", ""}}));
    // For an IR there is no optional at all, which differs from the empty list a NAM gives.
    EXPECT_FALSE(ToneItemDetailView::authorData(ir().analysis));  // no author section for an IR

    // The first 16 characters are kept, followed by an ellipsis.
    EXPECT_EQ(ToneItemDetailView::shortId(QStringLiteral("0123456789abcdef0123")), QStringLiteral("0123456789abcdef…"));
    // The four groups in their order, only those with findings.
    const auto groups = ToneItemDetailView::reportGroups({kInfo, kBlocking, kInfo, kUnsure});
    // Blocking, unverifiable and info each get a group; with no limitation finding that group is
    // left out, and the two info findings share one group.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].heading, QStringLiteral("Impede o uso"));
    EXPECT_EQ(groups[1].heading, QStringLiteral("A confirmar"));
    EXPECT_EQ(groups[2].heading, QStringLiteral("Informações"));
    EXPECT_EQ(groups[2].findings.size(), 2u);
}
