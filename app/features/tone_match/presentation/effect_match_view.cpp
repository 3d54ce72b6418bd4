/*
 * Draws the effect-clone page over an EffectMatchController. The setup section chooses a live
 * input or a WAV file and records a take. The result section shows the comparison, one card per
 * effect, A/B listening and applying to the preset. Each control forwards to a controller call
 * through guarded, and the controller's changed signal only schedules a rebuild. setupShape and
 * resultShape summarise what each section draws, and they use the same static text helpers as the
 * cards.
 */
#include "features/tone_match/presentation/effect_match_view.h"

#include "design_system/quillo_switch.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "shared/event_guard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app {

namespace {

// Area tag given to MatchPageView and to every guarded wrapper on this page.
constexpr const char* kArea = "QUILLO EFFECT MATCH:";

// Rounds half away from zero: 2.5 shows as 3 and -2.5 as -3.
QString whole(double value)
{
    return QString::number(std::lround(value));
}

}  // namespace

QColor EffectMatchView::delayColor()
{
    return QColor::fromRgba(0xFFFF5C9Au);
}

QColor EffectMatchView::chorusColor()
{
    return QColor::fromRgba(0xFF2ED6E8u);
}

QColor EffectMatchView::reverbColor()
{
    return QColor::fromRgba(0xFFA77BFFu);
}

QString EffectMatchView::frequencyText(double hz)
{
    // From 1000 Hz up, the value is shown in kHz with one decimal, so 4500 Hz becomes 4.5 kHz;
    // below that it is whole hertz. 999.6 rounds to 1000 but stays in Hz.
    if (hz >= 1000.0) return toneMatchComma(hz / 1000.0, 1) + QStringLiteral(" kHz");
    return whole(hz) + QStringLiteral(" Hz");
}

QStringList EffectMatchView::delayLines(const EffectMatchAnalysis& a)
{
    const EffectMatchParams& f = a.found;
    // The delay time keeps one decimal; the musical name is appended in parentheses only when it
    // is not empty.
    QString time = QStringLiteral("Tempo ") + toneMatchComma(f.delayTimeMs, 1) + QStringLiteral(" ms");
    const QString musical = a.musicalTime();
    if (!musical.isEmpty()) time += QStringLiteral("  (") + musical + QStringLiteral(")");
    return {time,
            QStringLiteral("Feedback ") + whole(f.delayFeedbackPercent) + QStringLiteral("%  ·  Mix ") +
                whole(f.delayMixPercent) + QStringLiteral("%"),
            QStringLiteral("Repetições: corte de agudos em ") + frequencyText(f.delayHighCutHz)};
}

QStringList EffectMatchView::chorusLines(const EffectMatchParams& f)
{
    // The chorus rate keeps two decimals, so 0.35 Hz is not shown as 0.4.
    return {QStringLiteral("Velocidade ") + toneMatchComma(f.chorusRateHz, 2) + QStringLiteral(" Hz  ·  Profundidade ") +
                whole(f.chorusDepthPercent) + QStringLiteral("%"),
            QStringLiteral("Mix ") + whole(f.chorusMixPercent) + QStringLiteral("%")};
}

QStringList EffectMatchView::reverbLines(const EffectMatchParams& f)
{
    // Decay is stored in milliseconds and shown in seconds: 2300 ms reads as 2.3 s.
    return {QStringLiteral("Decay ") + toneMatchComma(f.reverbDecayMs / 1000.0, 1) + QStringLiteral(" s  ·  Mix ") +
                whole(f.reverbMixPercent) + QStringLiteral("%  ·  Pré-delay ") + whole(f.reverbPreDelayMs) +
                QStringLiteral(" ms"),
            QStringLiteral("Damping ") + whole(f.reverbDampingPercent) + QStringLiteral("%  ·  Corte de agudos ") +
                frequencyText(f.reverbHighCutHz) + QStringLiteral("  ·  de graves ") + frequencyText(f.reverbLowCutHz)};
}

std::optional<QStringList> EffectMatchView::comparisonLines(const EffectMatchAnalysis& a)
{
    // No comparison without a positive starting difference; the negated test also rejects NaN and
    // never divides by zero.
    if (!(a.differenceBeforeDb > 0.0)) return std::nullopt;
    // Gives the share of the difference that was removed: 6.0 dB before and 1.5 dB after give 75.
    // An after larger than before clamps to 0, and a negative after clamps to 100.
    const QString percent =
        whole(std::clamp((1.0 - a.differenceAfterDb / a.differenceBeforeDb) * 100.0, 0.0, 100.0));
    // A rendered comparison shows both decibel figures; otherwise only the tail-measure percentage
    // and the file-mode note are shown.
    if (a.renderedComparison)
        return QStringList{QStringLiteral("Diferença: ") + toneMatchComma(a.differenceBeforeDb, 1) +
                               QStringLiteral(" dB  →  ") + toneMatchComma(a.differenceAfterDb, 1) +
                               QStringLiteral(" dB  (") + percent + QStringLiteral("% menor)"),
                           QStringLiteral("A QUILLO tocou a mesma palhetada com os efeitos achados e foi comparada com a "
                                          "referência (volume por faixa e por instante; a cor do timbre não conta).")};
    return QStringList{QStringLiteral("Medidas da cauda: ") + percent + QStringLiteral("% mais perto da referência"),
                       QStringLiteral("Modo arquivo: compara a queda do som no fim das notas e entre elas.")};
}

// The base view receives the title, the back button's object name, the description and the area
// tag.
EffectMatchView::EffectMatchView(EffectMatchController& controller, ToneMatchFilePicker picker, QWidget* parent)
    : MatchPageView(QStringLiteral("CLONAR EFEITOS"), QStringLiteral("effectMatchBack"),
                    QStringLiteral("Mede o DELAY, o CHORUS e o REVERB de uma referência e acha os ajustes dos efeitos da "
                                   "própria QUILLO que chegam mais perto. Não cria efeito novo: a latência e o "
                                   "processamento continuam iguais. A cor do timbre e o drive ficam com o Clonar tom e "
                                   "com o amp do preset."),
                    kArea, parent),
      m_controller(controller),
      m_picker(std::move(picker))
{
    setObjectName(QStringLiteral("effectMatchView"));
    // Each controller change only schedules a rebuild through the base view.
    connect(&m_controller, &EffectMatchController::changed, this, guarded(kArea, [this] { scheduleRebuild(); }));
    // The first source follows the hardware: with fewer than two input channels there is no second
    // input for the reference, so file mode is chosen.
    m_controller.setSource(m_controller.engine().inputChannelCount() < 2 ? EffectMatchSource::file
                                                                          : EffectMatchSource::live);
    // Level polling starts before the first rebuild draws the sections.
    startLevels();
    rebuild();
}

EffectMatchView::~EffectMatchView()
{
    // Stops polling and cuts every controller connection to this view before its widgets go, so a
    // late changed signal cannot reach it.
    stopLevels();
    disconnect(&m_controller, nullptr, this, nullptr);
}

void EffectMatchView::readLevels()
{
    // Levels are refreshed only in the setup phase; polls in other phases do nothing.
    if (m_controller.phase() == EffectMatchPhase::setup) m_controller.refreshLevels();
}

void EffectMatchView::pickFile()
{
    // A cancelled picker returns no path and changes nothing.
    if (const auto path = m_picker(this)) m_controller.loadRefFile(*path);
}

void EffectMatchView::buildSetup(QVBoxLayout* column)
{
    EffectMatchController& c = m_controller;
    QWidget* parent = columnParent(column);
    // While the controller is busy, the source and seconds chips are locked; the input rows and
    // file chooser take only the setup flag.
    const bool locked = c.busy();
    const bool live = c.source() == EffectMatchSource::live;
    const bool setup = c.phase() == EffectMatchPhase::setup;

    column->addWidget(new ToneSectionTitle(QStringLiteral("1. DE ONDE VEM A REFERÊNCIA"), nullptr, parent));
    toneMatchAddSourceChips(column, QStringLiteral("AO VIVO (mais preciso)"), live, locked,
                            guarded(kArea, [this] { m_controller.setSource(EffectMatchSource::live); }),
                            guarded(kArea, [this] { m_controller.setSource(EffectMatchSource::file); }), parent);

    if (live) {
        column->addWidget(toneMatchText(
            QStringLiteral("Divida o sinal da guitarra: um lado direto na entrada da guitarra; o outro passa pelo "
                           "equipamento de referência (pedaleira, amp, outro rack) COM os efeitos ligados e volta na "
                           "outra entrada da interface."),
            parent));
        toneMatchAddLiveInputRows(column, c, guarded(kArea, [this](int ch) { m_controller.setRefChannel(ch); }), setup,
                                  follower(), parent);
    } else {
        column->addWidget(toneMatchText(
            QStringLiteral("WAV com o som que você quer (ex. gravado pelo Gravador Quillo). De preferência só a guitarra, "
                           "sem banda nem voz, com 15 s ou mais e pausas entre as frases."),
            parent));
        toneMatchAddFileChooser(column, c, setup, guarded(kArea, [this] { pickFile(); }), follower(), parent);
    }

    column->addSpacing(6);
    column->addWidget(new ToneSectionTitle(QStringLiteral("2. GRAVAR"), nullptr, parent));
    toneMatchAddSecondsChips(column, c.seconds(), locked, guarded(kArea, [this](int s) { m_controller.setSeconds(s); }),
                             parent);
    column->addWidget(toneMatchText(
        live ? QStringLiteral("Toque frases com PAUSAS (deixe a nota soar e pare): é no fim das notas que o reverb e as "
                              "repetições aparecem. A mesma palhetada vai para os dois.")
             : QStringLiteral("Toque parecido com a referência: mesma região do braço, mesma intensidade e, "
                              "principalmente, frases com PAUSAS no fim (é ali que o reverb aparece)."),
        parent, tone_colors::neutral()));
    column->addWidget(toneMatchText(
        QStringLiteral("Durante a gravação o delay, o chorus, o reverb e o Rack 80 do preset ficam desligados (a QUILLO "
                       "precisa do som sem eles para comparar) e voltam sozinhos."),
        parent, tone_colors::neutral()));

    // The take controls go in the base view's take column. A block reason is passed only in setup,
    // so that is the only phase where its text can appear.
    toneMatchAddTakeControls(takeColumn(), c, c.phase() == EffectMatchPhase::recording, setup,
                             setup ? c.blockReason() : std::nullopt,
                             guarded(kArea, [this] { m_controller.startRecording(); }),
                             guarded(kArea, [this] { m_controller.cancelRecording(); }), follower(),
                             columnParent(takeColumn()));
}

// Keys the setup section on the take controls' shape plus the phase and, in setup, the block
// reason. Parts are joined with control character 2, and an absent reason is written as control
// character 1, so it differs from any printable reason.
QString EffectMatchView::setupShape()
{
    EffectMatchController& c = m_controller;
    QStringList shape = toneMatchTakeShape(c);
    shape << QString::number(int(c.phase()));
    if (c.phase() == EffectMatchPhase::setup) shape << c.blockReason().value_or(QStringLiteral("\x01"));
    return shape.join(QChar(2));
}

// Keys the result section on everything buildResult draws. That covers the phase, the listen
// choice, the use flags and the applied message, plus, when there is an analysis, its flags,
// texts, warnings, scores and each found effect's lines.
QString EffectMatchView::resultShape()
{
    const EffectMatchController& c = m_controller;
    QStringList shape{QString::number(int(c.phase())), QString::number(int(c.listen())), QString::number(c.useDelay()),
                      QString::number(c.useChorus()), QString::number(c.useReverb()), QString::number(c.anyChosen()),
                      c.appliedMessage().value_or(QStringLiteral("\x01"))};
    if (const auto& a = c.analysis()) {
        const EffectMatchParams& f = a->found;
        shape << QString::number(a->ok) << QString::number(f.delayOn) << QString::number(f.chorusOn)
              << QString::number(f.reverbOn) << a->message << comparisonLines(*a).value_or(QStringList()) << a->warnings()
              << QString::number(a->delayScore) << QString::number(a->chorusScore) << QString::number(a->reverbScore);
        if (f.delayOn) shape << delayLines(*a);
        if (f.chorusOn) shape << chorusLines(f);
        if (f.reverbOn) shape << reverbLines(f);
    }
    return shape.join(QChar(2));
}

// A found effect gets its colour for the border and title, a use switch, its text lines and a
// confidence bar. A missing effect shows only a neutral title and the "não encontrado" label.
void EffectMatchView::addEffectCard(QVBoxLayout* column, const QString& name, const QString& title, const QColor& color,
                                    bool found, bool use, double score, const QStringList& lines, bool frozen,
                                    QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name + QStringLiteral("Card"));
    card->setStyleSheet(QStringLiteral("QFrame#%1Card { background: #121720; border: 1px solid %2; border-radius: 10px; }")
                            .arg(name, found ? color.name() : QStringLiteral("#232A35")));
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(14, 10, 14, 12);
    box->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(toneLabel(title, 15, 800, found ? color : tone_colors::neutral(), card));
    head->addStretch(1);
    // Early return: a missing effect has no switch, so it can never be marked for use from here.
    if (!found) {
        auto* missing = toneLabel(QStringLiteral("não encontrado"), 13, 600, tone_colors::neutral(), card);
        missing->setObjectName(name + QStringLiteral("Missing"));
        head->addWidget(missing);
        box->addLayout(head);
        column->addWidget(card);
        return;
    }
    head->addWidget(toneLabel(QStringLiteral("usar"), 13, 600, tone_colors::text(), card));
    auto* toggle = new QuilloSwitch(color, card);
    toggle->setObjectName(name + QStringLiteral("Use"));
    toggle->setChecked(use);
    // While frozen, the switch stays visible but cannot be clicked.
    toggle->setEnabled(!frozen);
    connect(toggle, &QAbstractButton::clicked, this, guarded(kArea, [this, name](bool on) {
                // The card's name decides which flag changes; the other two are passed as nullopt
                // and left as they were. Any name other than delay or chorus counts as reverb.
                if (name == QStringLiteral("delay")) m_controller.setUse(on, std::nullopt, std::nullopt);
                else if (name == QStringLiteral("chorus")) m_controller.setUse(std::nullopt, on, std::nullopt);
                else m_controller.setUse(std::nullopt, std::nullopt, on);
            }));
    head->addWidget(toggle);
    box->addLayout(head);
    for (int i = 0; i < lines.size(); ++i) {
        // The first line is the headline and is drawn heavier.
        auto* line = toneLabel(lines[i], 14, i == 0 ? 700 : 500, tone_colors::text(), card);
        line->setObjectName(name + QStringLiteral("Line%1").arg(i));
        line->setWordWrap(true);
        box->addWidget(line);
    }
    // The bar runs over 0–1000 steps, so a score of 0.734 fills 734; scores outside 0..1 are held
    // at the ends.
    const double clamped = std::clamp(score, 0.0, 1.0);
    auto* confidenceLabel = toneLabel(QStringLiteral("Confiança"), 13, 500, tone_colors::neutral(), card);
    confidenceLabel->setFixedWidth(90);
    auto* bar = new QProgressBar(card);
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(clamped * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setMinimumWidth(140);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #222832; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: %1; border-radius: 4px; }")
                           .arg(color.name()));
    auto* percent = toneLabel(QStringLiteral("  ") + whole(score * 100) + QStringLiteral("%"), 13, 700, tone_colors::text(), card);
    percent->setObjectName(name + QStringLiteral("Confidence"));
    auto* confidence = new QHBoxLayout;
    confidence->addWidget(confidenceLabel);
    confidence->addWidget(bar, 1);
    confidence->addWidget(percent);
    box->addLayout(confidence);
    column->addWidget(card);
}

void EffectMatchView::addRestart(QVBoxLayout* column, QWidget* parent)
{
    auto* again = toneMatchButton(QStringLiteral("NOVA GRAVAÇÃO"), false, true, parent);
    again->setObjectName(QStringLiteral("restart"));
    connect(again, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.restart(); }));
    column->addWidget(toneMatchRow(parent, {again}));
}

// Draws the result section according to the phase. While analyzing it shows only a spinner, and
// without a successful analysis it shows a prompt. Otherwise it draws the comparison, three effect
// cards and the warnings, then listen and apply controls if anything was found.
void EffectMatchView::buildResult(QVBoxLayout* column)
{
    EffectMatchController& c = m_controller;
    QWidget* parent = columnParent(column);
    const EffectMatchPhase phase = c.phase();
    if (phase == EffectMatchPhase::analyzing) {
        column->addWidget(toneMatchSpinner(parent));
        for (const auto& [text, size] : {std::pair{QStringLiteral("Medindo os efeitos e conferindo com a QUILLO..."), 15},
                                         std::pair{QStringLiteral("Pode levar até 1 minuto."), 13}}) {
            auto* line = toneLabel(text, size, size == 15 ? 700 : 500, size == 15 ? tone_colors::text() : tone_colors::neutral(),
                                   parent);
            line->setAlignment(Qt::AlignHCenter);
            column->addWidget(line);
        }
        // During analysis only the spinner and its two lines are drawn.
        return;
    }
    column->addWidget(new ToneSectionTitle(QStringLiteral("3. RESULTADO"), nullptr, parent));
    // A failed analysis shows the same prompt as having no analysis.
    if (!c.analysis() || !c.analysis()->ok) {
        column->addWidget(toneMatchText(QStringLiteral("Grave para ver o que foi medido na referência."), parent,
                                        tone_colors::neutral()));
        return;
    }
    const EffectMatchAnalysis& a = *c.analysis();
    // Switches and listen chips are frozen while recording, while analyzing and after applying;
    // the apply button has its own condition below.
    const bool frozen = phase == EffectMatchPhase::recording || phase == EffectMatchPhase::analyzing ||
                        phase == EffectMatchPhase::applied;
    const bool anyFound = c.anyFound();
    // When nothing was found, the analysis message is shown as a banner above the cards.
    if (!anyFound) {
        auto* note = new ToneBanner(ToneIcon::info, tone_colors::accent(), a.message, parent);
        note->setObjectName(QStringLiteral("nothingFound"));
        column->addWidget(note);
    }
    if (const auto lines = comparisonLines(a)) {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("effectMatchComparison"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("QWidget#effectMatchComparison { background: #121720; border: 1px solid #232A35;"
                                          " border-radius: 10px; }"));
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* m = new QVBoxLayout(box);
        m->setContentsMargins(14, 12, 14, 12);
        m->setSpacing(6);
        auto* head = toneLabel((*lines)[0], 17, 800, tone_colors::text(), box);
        head->setObjectName(QStringLiteral("comparison"));
        head->setWordWrap(true);
        m->addWidget(head);
        m->addWidget(toneMatchText((*lines)[1], box, tone_colors::neutral()));
        column->addWidget(box);
    }

    const EffectMatchParams& f = a.found;
    // All three cards are drawn, even for effects not found, which show as missing; text lines are
    // built only for found effects.
    addEffectCard(column, QStringLiteral("delay"), QStringLiteral("DELAY"), delayColor(), f.delayOn, c.useDelay(),
                  a.delayScore, f.delayOn ? delayLines(a) : QStringList(), frozen, parent);
    addEffectCard(column, QStringLiteral("chorus"), QStringLiteral("CHORUS"), chorusColor(), f.chorusOn, c.useChorus(),
                  a.chorusScore, f.chorusOn ? chorusLines(f) : QStringList(), frozen, parent);
    addEffectCard(column, QStringLiteral("reverb"), QStringLiteral("REVERB"), reverbColor(), f.reverbOn, c.useReverb(),
                  a.reverbScore, f.reverbOn ? reverbLines(f) : QStringList(), frozen, parent);
    for (const QString& warning : a.warnings()) column->addWidget(new ToneMatchNote(ToneMatchNoteKind::warning, warning, parent));

    // With no effect found there is nothing to hear or apply, so only the restart button follows.
    if (!anyFound) {
        addRestart(column, parent);
        return;
    }
    column->addWidget(new ToneSectionTitle(QStringLiteral("OUVIR (A/B)"), nullptr, parent));
    // The chip that matches the controller's listen choice is drawn selected; both are disabled
    // while frozen.
    auto* original = toneMatchChip(QStringLiteral("ORIGINAL"), c.listen() == EffectMatchListen::original, !frozen, parent);
    original->setObjectName(QStringLiteral("listenOriginal"));
    auto* clone = toneMatchChip(QStringLiteral("CLONADO"), c.listen() == EffectMatchListen::clone, !frozen, parent);
    clone->setObjectName(QStringLiteral("listenClone"));
    connect(original, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.listenOriginal(); }));
    connect(clone, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.listenClone(); }));
    column->addWidget(toneMatchRow(parent, {original, clone}));
    column->addWidget(toneMatchText(QStringLiteral("Toque a guitarra e alterne. ORIGINAL = os efeitos do preset como estavam."),
                                    parent, tone_colors::neutral()));

    column->addWidget(new ToneSectionTitle(QStringLiteral("USAR NO PRESET"), nullptr, parent));
    // After applying, the apply button is replaced by the controller's message (or a fallback
    // text) and a restart button.
    if (phase == EffectMatchPhase::applied) {
        auto* note = new ToneMatchNote(ToneMatchNoteKind::success, c.appliedMessage().value_or(QStringLiteral("Pronto.")),
                                       parent);
        note->setObjectName(QStringLiteral("appliedNote"));
        column->addWidget(note);
        addRestart(column, parent);
        return;
    }
    // Enabled only in the result phase with at least one effect marked for use.
    auto* apply = toneMatchButton(QStringLiteral("USAR OS EFEITOS MARCADOS NO PRESET"), true,
                                  phase == EffectMatchPhase::result && c.anyChosen(), parent);
    apply->setObjectName(QStringLiteral("apply"));
    connect(apply, &QAbstractButton::clicked, this, guarded(kArea, [this] { m_controller.applyToPreset(); }));
    column->addWidget(apply);
    column->addWidget(toneMatchText(QStringLiteral("Muda o delay, o chorus e o reverb do preset aberto (só os marcados). Para "
                                                   "guardar, salve o preset no LIVE."),
                                    parent, tone_colors::neutral()));
}

}  // namespace quillo::app
