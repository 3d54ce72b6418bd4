/*
 * Builds the widgets of the preamp card and the compressor mode chips, and hands every user action
 * to PreampCardController, which holds the logic. PreampCardBody finds each switch and slider in
 * the controller's static tables by its label, so the labels written here must match those tables
 * exactly. Its refresh reads the preamp once and pushes that reading into every switch, row, IR
 * description, button and readout. The two readouts are fed by timers that run only while their
 * switch is on. CompressorModeChips shows one checkable chip per compressor mode and marks the
 * preset's mode.
 */
#include "features/setup_editor/preamp_card_view.h"

#include "design_system/quillo_switch.h"
#include "features/setup_editor/live_setup_screen.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace quillo::app {
namespace {

// Prefix handed to guarded and runGuarded for every action of these widgets.
constexpr const char* kPrefix = "QUILLO DEBUG:";
// The ARGB form of the same amber that is written as #E8B04A in the button and bar stylesheets;
// switches, slider rows and headings take it from here, so a colour change has to be made in both
// places.
const QColor kPreampColour(0xFFE8B04Au);

// Every label of the card is plain text, so label strings are never read as rich text; readout
// texts turn the word wrap off again afterwards.
QLabel* plain(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    l->setWordWrap(true);
    return l;
}

QPushButton* outlined(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #E8B04A; background: transparent; border: 1px solid #E8B04A;"
                                    " border-radius: 10px; padding: 7px 12px; font-size: 12px; font-weight: 700; }"
                                    "QPushButton:pressed { background: rgba(232, 176, 74, 40); }"));
    return b;
}

}  // namespace

PreampCardBody::PreampCardBody(PreampCardController& controller, std::function<std::optional<QString>()> pickWav,
                               std::function<void(std::function<void(std::optional<QString>)>)> openClone, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    // The column is installed as this widget's layout, and every add* helper appends through
    // layout(), so it must exist before the first of them runs; the order of the calls below is
    // the order on screen.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    addHeading(QStringLiteral("GANHO AUTOMÁTICO DE ENTRADA (AGC)"));
    addSwitch(QStringLiteral("AGC"), QStringLiteral("Iguala dedilhado suave e batida forte (alvo -15 dBFS, -6 a +12 dB). "
                                                    "Achata a dinâmica: use só se precisar. Sem toque, não sobe o ruído."));
    // Each addRow label must name a row of PreampCardController::rows(), and each addSwitch label
    // an entry of switches(), because the widget binds to the table entry found by that label.
    addRow(QStringLiteral("INTENSIDADE"));
    m_agcReadout = addReadout(QStringLiteral("GANHO AGORA"), m_agcBar, m_agcText);

    addHeading(QStringLiteral("IMAGEM ACÚSTICA (IR)"));
    // The IR switch starts with an empty description; refresh fills it with the controller's
    // irDescription.
    addSwitch(QStringLiteral("IR"), {});
    addRow(QStringLiteral("MIX PIEZO<>IR"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The button texts double as their keys: button() finds them again by text for the connections
    // below and in refresh.
    for (const QString& text : {QStringLiteral("CLONAR VIOLÃO"), QStringLiteral("ESCOLHER IR (WAV)"), QStringLiteral("TIRAR IR")}) {
        auto* b = outlined(text, this);
        buttons->addWidget(b);
        m_buttons.append(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(button(QStringLiteral("CLONAR VIOLÃO")), &QPushButton::clicked, this, guarded(kPrefix, [this, openClone] {
                if (!openClone) return;
                // The clone sheet answers later, so the reply checks through a QPointer that the
                // card still exists; an empty answer changes nothing.
                QPointer<PreampCardBody> alive(this);
                openClone([alive](std::optional<QString> path) {
                    if (alive && path) runGuarded(kPrefix, [&] { alive->m_controller.takeClonedIr(*path); });
                });
            }));
    connect(button(QStringLiteral("ESCOLHER IR (WAV)")), &QPushButton::clicked, this, guarded(kPrefix, [this, pickWav] {
                // pickWav answers at once; a cancelled dialog returns nothing and the preamp is
                // not touched, and whether a chosen file is kept is up to chooseIrFile.
                if (!pickWav) return;
                if (const auto path = pickWav()) m_controller.chooseIrFile(*path);
            }));
    connect(button(QStringLiteral("TIRAR IR")), &QPushButton::clicked, this,
            guarded(kPrefix, [this] { m_controller.removeIr(); }));
    addNote(QStringLiteral("WAV mono, 2048 amostras ou mais (até 8192). Os violões QUILLO não precisam de IR: este bloco é "
                           "para o seu violão clonado ou uma IR sua."));

    addHeading(QStringLiteral("MICROFONE MODELADO E BLEND"));
    addSwitch(QStringLiteral("MICROFONE"),
              QStringLiteral("Cor de microfone de estúdio no caminho do corpo (como os pré-amps de violão com microfone "
                             "modelado). Vale para todos os violões; entra e sai sem estalo."));
    addRow(QStringLiteral("CONDENS. <> FITA"));
    m_micReadout = addReadout(QStringLiteral("MIC AGORA"), m_micBar, m_micText);
    addRow(QStringLiteral("BLEND PIEZO<>MIC"));

    addHeading(QStringLiteral("ANTI-MICROFONIA"));
    addSwitch(QStringLiteral("FASE"), QStringLiteral("Inverte a polaridade. Teste nos dois lados em cada palco."));
    // These labels carry accented letters, so they are converted with fromUtf8 to match the
    // controller's row labels.
    for (const char* label : {"AUTOMÁTICO", "NOTCH 1 FREQ", "NOTCH 1 CORTE", "NOTCH 2 FREQ", "NOTCH 2 CORTE", "NOTCH 3 FREQ",
                              "NOTCH 3 CORTE", "NOTCH LARGURA Q"})
        addRow(QString::fromUtf8(label));

    addHeading(QStringLiteral("EQ DE VIOLÃO"));
    for (const char* label : {"LOW CUT", "GRAVE 90 Hz", "MÉDIO-GRAVE Hz", "MÉDIO-GRAVE dB", "MÉDIO-AGUDO Hz",
                              "MÉDIO-AGUDO dB", "PRESENÇA 3k", "AGUDO 10k"})
        addRow(QString::fromUtf8(label));

    addHeading(QStringLiteral("BOOST DE SOLO"));
    addSwitch(QStringLiteral("BOOST"), QStringLiteral("Liga também pelo botão BOOST da tela LIVE."));
    addRow(QStringLiteral("BOOST"));
    addNote(QStringLiteral("Tipo de violão, captação (corpo), volume e tom: botão VIOLÃO da tela LIVE."));

    // A failed reading (a disposed bridge) keeps the value shown.
    m_agcTimer.setInterval(PreampCardController::kAgcPollMs);
    m_micTimer.setInterval(PreampCardController::kMicPollMs);
    // A tick repaints only when the controller reports a change in the shown value; updateReadouts
    // then redraws both readouts, whichever timer fired.
    connect(&m_agcTimer, &QTimer::timeout, this, [this] {
        try {
            if (m_controller.tickAgc()) updateReadouts();
        } catch (...) {
        }
    });
    connect(&m_micTimer, &QTimer::timeout, this, [this] {
        try {
            if (m_controller.tickMic()) updateReadouts();
        } catch (...) {
        }
    });
    // The first refresh sets every control from the preset and starts the readout timers that the
    // preset's switches ask for.
    refresh();
}

void PreampCardBody::addHeading(const QString& text)
{
    // Headings take the card colour through QColor::name(), which gives the #RRGGBB form for the
    // stylesheet.
    layout()->addWidget(plain(text, QStringLiteral("color: %1; font-size: 12px; font-weight: 700; padding-top: 8px;")
                                        .arg(kPreampColour.name()),
                              this));
}

void PreampCardBody::addSwitch(const QString& label, const QString& description)
{
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plain(label, QStringLiteral("color: #F5F6F8; font-size: 13px; font-weight: 700;"), line));
    // The description label is kept even when empty, so refresh and descriptionOf can reach it by
    // the switch label.
    QLabel* desc = plain(description, QStringLiteral("color: #9AA3B2; font-size: 12px;"), line);
    texts->addWidget(desc);
    row->addLayout(texts, 1);
    auto* sw = new QuilloSwitch(kPreampColour, line);
    sw->setCheckable(true);
    sw->setFocusPolicy(Qt::NoFocus);
    row->addWidget(sw);
    layout()->addWidget(line);
    m_switches[label] = sw;
    m_descriptions[label] = desc;
    // Resolved once here; the click handler holds a pointer into the controller's switch table
    // rather than the label.
    const PreampSwitch* s = &PreampCardController::switchRow(label);
    // The click hands the switch's new state straight to the controller, which edits the
    // sub-document and sends it.
    connect(sw, &QuilloSwitch::clicked, this, guarded(kPrefix, [this, s](bool on) { m_controller.setSwitch(*s, on); }));
}

void PreampCardBody::addRow(const QString& label)
{
    // For BOOST only a row whose parameter is 20 matches, so a row of that label with another
    // parameter is passed over; the loop has no break, so for any label the last match in the
    // table wins.
    const PreampRow* r = nullptr;
    for (const PreampRow& candidate : PreampCardController::rows())
        if (candidate.label == label && (label != QStringLiteral("BOOST") || candidate.param == 20)) r = &candidate;
    PreampCardController& c = m_controller;
    // The slider holds no value of its own: it reads position and text and writes positions
    // through three callbacks bound to the controller and the table entry.
    auto* row = new SetupSliderRow(
        label, [&c, r] { return c.rowPosition(*r); }, [&c, r] { return c.rowText(*r); },
        [&c, r](double p) { c.setRowPosition(*r, p); }, kPreampColour, this);
    // The object name carries the label so the row can be found by name.
    row->setObjectName(QStringLiteral("preampRow ") + label);
    layout()->addWidget(row);
    m_rows.append(row);
}

QWidget* PreampCardBody::addReadout(const QString& label, QProgressBar*& bar, QLabel*& text)
{
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = plain(label, QStringLiteral("color: #9AA3B2; font-size: 12px; font-weight: 700;"), line);
    name->setFixedWidth(200);
    row->addWidget(name);
    bar = new QProgressBar(line);
    // The bar runs from 0 to 1000, so updateReadouts scales a fill between 0 and 1 by 1000.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #2A3140; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: #E8B04A; border-radius: 4px; }"));
    row->addWidget(bar, 1);
    text = plain({}, QStringLiteral("color: #F5F6F8; font-size: 12px;"), line);
    text->setWordWrap(false);
    text->setMinimumWidth(150);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(text);
    layout()->addWidget(line);
    // Returning the whole line lets refresh hide the name, bar and text of a readout together.
    return line;
}

void PreampCardBody::addNote(const QString& text)
{
    layout()->addWidget(plain(text, QStringLiteral("color: #9AA3B2; font-size: 12px; font-style: italic;"), this));
}

// Matches the text of each row's name label and returns the first hit in card order, or null when
// no row has that label.
SetupSliderRow* PreampCardBody::row(const QString& label) const
{
    for (SetupSliderRow* r : m_rows)
        if (r->nameLabel()->text() == label) return r;
    return nullptr;
}

// Null for a label that was never passed to addSwitch.
QuilloSwitch* PreampCardBody::switchOf(const QString& label) const
{
    const auto found = m_switches.find(label);
    return found == m_switches.end() ? nullptr : found->second;
}

QLabel* PreampCardBody::descriptionOf(const QString& label) const
{
    const auto found = m_descriptions.find(label);
    return found == m_descriptions.end() ? nullptr : found->second;
}

QPushButton* PreampCardBody::button(const QString& text) const
{
    // First button with that exact text, or null.
    for (QPushButton* b : m_buttons)
        if (b->text() == text) return b;
    return nullptr;
}

void PreampCardBody::updateReadouts()
{
    const double agc = m_controller.agcShown();
    // The AGC bar comes from agcFill times 1000, rounded; the mic position is clamped to 0..1
    // first, so 0.4237 fills 424 of 1000 and 1.3 fills the whole bar.
    m_agcBar->setValue(static_cast<int>(std::lround(PreampCardController::agcFill(agc) * 1000)));
    m_agcText->setText(PreampCardController::agcText(agc));
    const double mic = m_controller.micShown();
    m_micBar->setValue(static_cast<int>(std::lround(std::clamp(mic, 0.0, 1.0) * 1000)));
    m_micText->setText(PreampCardController::micText(mic));
}

void PreampCardBody::refresh()
{
    // The preamp is read once, and every switch, visibility and timer state below follows that one
    // reading.
    const QuilloTamiroPreamp p = m_controller.preamp();
    for (SetupSliderRow* r : m_rows) r->refresh();
    for (const PreampSwitch& s : PreampCardController::switches()) {
        QuilloSwitch* sw = m_switches.at(s.label);
        // The switch's signals are blocked while it is set from the preset, so the update is not
        // taken for a user edit and sent back.
        const QSignalBlocker block(sw);
        sw->setChecked(s.shown(p));
    }
    m_descriptions.at(QStringLiteral("IR"))->setText(m_controller.irDescription());
    // The remove button shows only while the preset holds a body response path.
    button(QStringLiteral("TIRAR IR"))->setVisible(p.irPath.has_value());
    m_agcReadout->setVisible(p.agcOn);
    m_micReadout->setVisible(p.micOn);
    // A timer is started or stopped only when its state differs from the switch, since
    // QTimer::start on a running timer restarts its countdown and repeated refreshes could keep
    // delaying the next poll.
    if (p.agcOn != m_agcTimer.isActive()) p.agcOn ? m_agcTimer.start() : m_agcTimer.stop();
    if (p.micOn != m_micTimer.isActive()) p.micOn ? m_micTimer.start() : m_micTimer.stop();
    // Redraws from the last polled values, so the bars and texts agree with the controller right
    // after a refresh.
    updateReadouts();
}

// --- Compressor mode chips ----------------------------------------------------------

CompressorModeChips::CompressorModeChips(PreampCardController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(8);
    auto* label = plain(QStringLiteral("MODO"), QStringLiteral("color: #C9D1DC; font-size: 13px; font-weight: 700;"), this);
    label->setFixedWidth(200);
    row->addWidget(label);
    // Array position is the mode number: 0, 1 and 2 are what setCompMode receives and what refresh
    // compares with compMode.
    const std::pair<const char*, const char*> chips[] = {
        {"NORMAL", "Ataque e release dos controles abaixo"},
        {"ÓPTICO", "Suave, como compressor ótico de estúdio: release que depende do programa, sem bombear"},
        {"RÁPIDO", "Pega os picos da palhetada: ataque ~0,3 ms, release ~50 ms, razão mínima 4:1"},
    };
    for (int mode = 0; mode < 3; ++mode) {
        auto* chip = new QPushButton(QString::fromUtf8(chips[mode].first), this);
        chip->setToolTip(QString::fromUtf8(chips[mode].second));
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setCheckable(true);
        row->addWidget(chip);
        m_chips.append(chip);
        // Being checkable, a clicked chip toggles its own checked state; refresh sets all chips
        // back from the preset's mode.
        connect(chip, &QPushButton::clicked, this, guarded(kPrefix, [this, mode] { m_controller.setCompMode(mode); }));
    }
    row->addStretch(1);
    refresh();
}

void CompressorModeChips::refresh()
{
    // A compMode outside 0..2 leaves every chip unchecked and in the outlined style.
    const int mode = m_controller.preamp().compMode;
    for (int i = 0; i < m_chips.size(); ++i) {
        QPushButton* chip = m_chips[i];
        const QSignalBlocker block(chip);
        chip->setChecked(i == mode);
        // Checked state and style are set together: the chip of the current mode is filled, the
        // rest stay outlined.
        chip->setStyleSheet(i == mode ? QStringLiteral("QPushButton { color: #0B0E13; background: #FFD166; border: 1px solid #FFD166;"
                                                       " border-radius: 12px; padding: 5px 12px; font-size: 12px; font-weight: 700; }")
                                      : QStringLiteral("QPushButton { color: #C9D1DC; background: transparent; border: 1px solid #2A3140;"
                                                       " border-radius: 12px; padding: 5px 12px; font-size: 12px; font-weight: 700; }"));
    }
}

}  // namespace quillo::app
