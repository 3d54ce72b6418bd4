/*
 * Builds the Stage Pro page from StageProController's state and keeps it in step at two depths. A
 * shape key sums up everything that decides which widgets exist and their fixed texts; when it
 * changes the whole scroll content is rebuilt, otherwise each stored refresher copies the current
 * values into the existing widgets. Meter rows and beat dots are kept as live parts that only
 * repaint on metersChanged. Every slot goes through act, and each card builder both creates its
 * widgets and registers the refreshers and live parts that rebuild later clears.
 */
#include "features/stage_pro/stage_pro_screen.h"

#include "design_system/quillo_switch.h"
#include "features/stage_pro/stage_pro_widgets.h"
#include "shared/event_guard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillo::app {
namespace {

using namespace stagepro;

// The tag passed to guarded with every wrapped slot.
constexpr const char* kPrefix = "QUILLO STAGE:";
const DbRange kOutputLevel{-40.0, 6.0, false};
// Same span as the output level, but its left end means off and stores kOffDb.
const DbRange kOffLevel{-40.0, 6.0, true};
const DbRange kEqGain{-12.0, 12.0, false};
// Low cut: its left end, 20 Hz, is off.
const HzRange kLowCut{20.0, 400.0, true, false};
// High cut: its right end, 20000 Hz, is off; it works with highCutShown and highCutStored.
const HzRange kHighCut{2000.0, 20000.0, false, true};
const HzRange kMidFrequency{200.0, 8000.0, false, false};
// The "Compasso" choices; a stored beatsPerBar not in this list leaves that combo blank.
constexpr int kBeatChoices[] = {2, 3, 4, 5, 6, 7, 8, 9, 12};

QPushButton* makeButton(const QString& text, bool primary = false)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { color: white; background: #FF6A2B; border: none; "
                                              "border-radius: 8px; padding: 8px 14px; font-weight: 700; }"
                                              "QPushButton:disabled { background: #5A3423; color: #B8B8B8; }")
                             : QStringLiteral("QPushButton { color: white; background: #1F242F; border: 1px solid "
                                              "#2A3140; border-radius: 8px; padding: 7px 12px; font-weight: 600; }"
                                              "QPushButton:disabled { color: #5C6370; }"));
    return b;
}

// First matching position, or -1; setCurrentIndex(-1) leaves a combo with no selection.
template <typename T>
int indexOf(const std::vector<T>& values, const T& value)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return static_cast<int>(i);
    return -1;
}

}  // namespace

template <typename F>
auto StageProScreen::act(F body)
{
    // The controller's header says engine calls throw once the bridge is disposed and the page
    // catches at its event-loop entry points; this is that entry wrapper for every connected slot
    // and single-shot.
    return guarded(kPrefix, std::move(body));
}

StageProScreen::StageProScreen(StageProController::Hooks hooks, QWidget* parent)
    : QWidget(parent), m_controller(new StageProController(std::move(hooks), this))
{
    setObjectName(QStringLiteral("stageProScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#stageProScreen { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(m_scroll);
    connect(m_controller, &StageProController::changed, this, &StageProScreen::render);
    connect(m_controller, &StageProController::metersChanged, this, [this] {
        // QPointer skips parts already destroyed, such as those of an old content waiting for
        // deleteLater.
        for (const QPointer<QWidget>& part : m_live)
            if (part) part->update();
    });
    // The controller starts in its loading state, so the first build shows only the busy bar.
    rebuild();
    // Opened on the next event-loop turn, so the constructor returns before the engine and store
    // are read; open's changed signal then leads to the real layout.
    QTimer::singleShot(0, this, act([this] { m_controller->open(); }));
}

void StageProScreen::settle()
{
    // Runs a queued or needed rebuild now instead of waiting for the queued turn.
    if (m_rebuildQueued || shapeKey() != m_builtKey) rebuild();
}

void StageProScreen::render()
{
    if (shapeKey() != m_builtKey) {
        // Laid out on the next turn: the widget that reported the edit may be
        // one of those that go.
        if (!m_rebuildQueued) {
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, act([this] {
                // The flag is checked again because settle may already have rebuilt, and rebuild
                // clears it.
                if (m_rebuildQueued) rebuild();
            }));
        }
        return;
    }
    // Same shape: only values change, so widgets are updated in place, which keeps a dragged
    // slider alive under the pointer.
    for (const auto& update : m_refreshers) update();
}

QString StageProScreen::shapeKey() const
{
    const StageProController& c = *m_controller;
    // The key is deliberately coarse while loading or stopped: nothing but the stopped message
    // changes those layouts.
    if (c.loading()) return QStringLiteral("loading");
    if (!c.stageInfo()) return QStringLiteral("stopped|") + c.backendMessage();
    const StageProConfig& config = c.config();
    // Values such as levels, BPM or the restart flag stay out of the key; refreshers handle them,
    // so slider drags never rebuild.
    QString key = QStringLiteral("on%1|out%2|in%3|add%4|ret%5|b%6|")
                      .arg(config.enabled)
                      .arg(c.outputChannels())
                      .arg(c.inputChannels())
                      .arg(c.canAddOutput())
                      .arg(config.returnInputL >= 0)
                      .arg(c.chosenBackend());
    // Warnings and the backend message are in the key because they are built as fixed labels
    // rather than refreshed.
    key += c.stageInfo()->outputName + QLatin1Char('|') + c.stageInfo()->inputName + QLatin1Char('|') +
           c.stageInfo()->mode + QString::number(c.stageInfo()->periodFrames) + QLatin1Char('|') +
           c.backendMessage() + QLatin1Char('|') + c.warnings().join(QLatin1Char('|'));
    // One segment per output, so adding or removing an output changes the key; role decides
    // monitor sliders and colour, channels the mode list, eqOn the EQ sliders, and channel the
    // meter rows.
    if (config.enabled) {
        for (std::size_t i = 0; i < config.outputs.size(); ++i) {
            const StageOutput& o = config.outputs[i];
            key += QStringLiteral("|o%1,%2,%3,%4,%5,%6")
                       .arg(static_cast<int>(o.role))
                       .arg(o.channels)
                       .arg(o.eqOn)
                       .arg(c.outputMissing(static_cast<int>(i)))
                       .arg(c.channelOptions(static_cast<int>(i)).size())
                       .arg(o.channel);
        }
    }
    return key;
}

void StageProScreen::refresh(std::function<void()> update)
{
    // Run once now for the initial values, then kept for each later render.
    update();
    m_refreshers.push_back(std::move(update));
}

void StageProScreen::addLive(QWidget* part) { m_live.emplace_back(part); }

void StageProScreen::rebuild()
{
    m_rebuildQueued = false;
    ++m_rebuilds;
    // Saved before the content is replaced and restored at the end so a rebuild does not jump the
    // page to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old refreshers and live parts point at widgets about to go; clearing them first keeps
    // render and metersChanged off the old content.
    m_refreshers.clear();
    m_live.clear();
    // Recorded before building, from the same state the cards are built from.
    m_builtKey = shapeKey();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stageProContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("QWidget#stageProContent { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(10);

    const StageProController& c = *m_controller;
    if (c.loading()) {
        auto* busy = new QProgressBar(content);
        // A 0..0 range makes QProgressBar show a busy indicator instead of a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(160);
        column->addStretch(1);
        column->addWidget(busy, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (!c.stageInfo()) {
        column->addWidget(stoppedCard());
        column->addStretch(1);
    } else {
        column->addWidget(deviceCard());
        column->addWidget(switchCard());
        // The routing cards exist only while Stage Pro is on; off leaves the device, switch,
        // diagnostics and safe cards.
        if (c.config().enabled) {
            column->addWidget(layoutCard());
            for (int i = 0; i < static_cast<int>(c.config().outputs.size()); ++i) column->addWidget(outputCard(i));
            // canAddOutput is in the shape key, so this button appears and disappears through
            // rebuilds.
            if (c.canAddOutput()) column->addWidget(addOutputButton(), 0, Qt::AlignLeft);
            column->addWidget(returnCard());
            column->addWidget(clickCard());
            column->addWidget(sumCard());
        }
        column->addWidget(diagnosticsCard());
        column->addWidget(safeCard());
        column->addStretch(1);
    }

    // The old content is detached and deleted later, not at once, because the widget whose signal
    // started this rebuild may be inside it.
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    m_content = content;
    if (old) old->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// --- Cards ---------------------------------------------------------------------------

QWidget* StageProScreen::stoppedCard()
{
    Card card = makeCard(QStringLiteral("1. AUDIO DEVICE"));
    card.content->addWidget(makeNote(QStringLiteral("Áudio parado. Abra a tela LIVE com a interface ligada e volte aqui.")));
    // A restart that failed leaves no interface: say so here too.
    if (!m_controller->backendMessage().isEmpty()) card.content->addWidget(makeWarning(m_controller->backendMessage()));
    return card.frame;
}

QWidget* StageProScreen::deviceCard()
{
    const StageProController& c = *m_controller;
    const QuilloStageInfo& info = *c.stageInfo();
    Card card = makeCard(QStringLiteral("1. AUDIO DEVICE"));
    card.content->addWidget(makeKeyValue(QStringLiteral("Saída"), info.outputName + QStringLiteral("  ·  %1 canais").arg(info.outputChannels)));
    card.content->addWidget(makeKeyValue(QStringLiteral("Entrada"), info.inputName + QStringLiteral("  ·  %1 canais").arg(info.inputChannels)));
    // driverLine's "Driver: " prefix is cut because the key column already says Driver.
    card.content->addWidget(makeKeyValue(QStringLiteral("Driver"), driverLine(info).mid(QStringLiteral("Driver: ").size())));

    QStringList labels;
    for (const StageBackendOption& option : c.backendOptions()) labels << option.label;
    QComboBox* mode = nullptr;
    auto* row = new QHBoxLayout;
    // makeDropdown hands back the combo through the out-pointer, which the connect below needs.
    row->addWidget(makeDropdown(QStringLiteral("Modo de áudio"), labels, c.selectedBackendOption(), &mode), 1);
    // activated fires only on user choices, so the refresher's setCurrentIndex does not call back
    // into the controller.
    connect(mode, &QComboBox::activated, this, act([this](int index) { m_controller->chooseBackend(index); }));
    auto* restart = makeButton(QStringLiteral("↻  Aplicar e reiniciar o áudio"), true);
    restart->setObjectName(QStringLiteral("stageApplyBackend"));
    connect(restart, &QPushButton::clicked, this, act([this] { m_controller->applyBackend(); }));
    row->addWidget(restart, 0, Qt::AlignBottom);
    card.content->addLayout(row);
    // The restart flag is not in the shape key, so the button's enabled state and text follow it
    // through this refresher.
    refresh([this, mode, restart] {
        const QSignalBlocker block(mode);
        mode->setCurrentIndex(m_controller->selectedBackendOption());
        restart->setEnabled(!m_controller->restarting());
        restart->setText(m_controller->restarting() ? QStringLiteral("Reiniciando...")
                                                    : QStringLiteral("↻  Aplicar e reiniciar o áudio"));
    });
    if (const QString fallback = c.fastFallbackWarning(); !fallback.isEmpty()) card.content->addWidget(makeWarning(fallback));
    card.content->addWidget(makeNote(QStringLiteral("Estável: funciona em qualquer computador. Rápido: menos latência, "
                                                    "para computadores fortes; se picotar ou embolar, volte para Estável.")));
    if (!c.backendMessage().isEmpty()) card.content->addWidget(makeWarning(c.backendMessage()));
    if (const QString forced = forcedPeriodWarning(info); !forced.isEmpty()) card.content->addWidget(makeWarning(forced));
    card.content->addWidget(makeNote(QStringLiteral("Para trocar de interface: Ajustes > Áudio (Linux) e reiniciar o app. "
                                                    "Cada interface guarda o seu próprio roteamento.")));
    return card.frame;
}

QWidget* StageProScreen::switchCard()
{
    const bool on = m_controller->config().enabled;
    Card card = makeCard(QStringLiteral("STAGE PRO"), on ? std::optional<QColor>(kPrimary) : std::nullopt);
    auto* tile = new QuilloSwitchTile(on ? QStringLiteral("LIGADO: roteamento de palco") : QStringLiteral("DESLIGADO: saída normal"),
                                      on ? QStringLiteral("As saídas seguem a configuração abaixo.")
                                         : QStringLiteral("L na saída 1, R na saída 2, exatamente como antes do Stage Pro."),
                                      kPrimary);
    tile->setObjectName(QStringLiteral("stageProSwitch"));
    tile->setChecked(on);
    connect(tile, &QuilloSwitchTile::clicked, this, act([this](bool checked) { m_controller->setEnabled(checked); }));
    card.content->addWidget(tile);
    return card.frame;
}

QWidget* StageProScreen::layoutCard()
{
    const StageProController& c = *m_controller;
    // outputChannels is in the shape key, so this card is rebuilt whenever the layout list could
    // change.
    Card card = makeCard(QStringLiteral("MONTAGEM DO PALCO (%1 saídas nesta interface)").arg(c.outputChannels()));
    const std::vector<StageLayout> layouts = c.layouts();
    for (int i = 0; i < static_cast<int>(layouts.size()); ++i) {
        auto* row = new QHBoxLayout;
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* title = new QLabel(layouts[static_cast<std::size_t>(i)].title);
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(QStringLiteral("color: white; font-weight: 700; font-size: 13px;"));
        text->addWidget(title);
        text->addWidget(makeNote(layouts[static_cast<std::size_t>(i)].description));
        row->addLayout(text, 1);
        auto* use = makeButton(QStringLiteral("Usar"));
        // The index matches layouts() built from the same channel count, which useLayout receives.
        connect(use, &QPushButton::clicked, this, act([this, i] { m_controller->useLayout(i); }));
        row->addWidget(use, 0, Qt::AlignVCenter);
        card.content->addLayout(row);
    }
    // Below four physical outputs the layouts needing separate stereo pairs are not offered; this
    // note says why.
    if (c.outputChannels() < 4)
        card.content->addWidget(makeNote(QStringLiteral("PA estéreo + monitor estéreo ou click em saída própria: indisponível "
                                                        "nesta interface (precisa de 4 ou mais saídas físicas).")));
    if (c.outputChannels() == 2)
        card.content->addWidget(makeNote(QStringLiteral("Nesta interface o fone ESPELHA as saídas 1 e 2: com PA mono (1) + "
                                                        "monitor (2), o fone toca o PA num ouvido e o monitor no outro.")));
    return card.frame;
}

QWidget* StageProScreen::outputCard(int index)
{
    const StageProController& c = *m_controller;
    const StageOutput& o = c.config().outputs.at(static_cast<std::size_t>(index));
    const bool monitor = o.role == StageRole::monitor;

    auto* remove = new QToolButton;
    remove->setText(QStringLiteral("✕"));
    remove->setToolTip(QStringLiteral("Remover saída"));
    remove->setAutoRaise(true);
    remove->setStyleSheet(QStringLiteral("QToolButton { color: #C9CED8; font-size: 14px; }"));
    // The captured index stays valid because removing an output changes the shape key and rebuilds
    // every card.
    connect(remove, &QToolButton::clicked, this, act([this, index] { m_controller->removeOutput(index); }));
    Card card = makeCard(c.outputTitle(index), monitor ? kSecondary : kPrimary, remove);
    card.frame->setObjectName(QStringLiteral("stageCard"));
    card.frame->setProperty("outputIndex", index);
    // The title follows role and channels, so it is refreshed as well as rebuilt.
    refresh([this, index, title = card.title] { title->setText(m_controller->outputTitle(index)); });

    if (c.outputMissing(index))
        card.content->addWidget(makeWarning(QStringLiteral("Esta saída não existe na interface atual: fica muda.")));

    // Channel meters: the channels of this output that the interface has.
    for (std::int64_t ch = o.channel; ch <= o.lastChannel(); ++ch) {
        // Channels below 0 or beyond the meters get no row, so an output lying partly past the
        // interface shows only the channels it really has.
        if (ch < 0 || ch >= c.meters().channels()) continue;
        const int k = static_cast<int>(ch);
        auto* meter = new MeterRow(QStringLiteral("Canal %1").arg(k + 1), [this, k] {
            const StageMeterState& m = m_controller->meters();
            // Checked again at read time: the meter count can shrink before the next rebuild drops
            // this row.
            if (k >= m.channels()) return MeterRow::Reading{};
            return MeterRow::Reading{m.level(k), m.hold(k), m.limiterShown(k)};
        });
        addLive(meter);
        card.content->addWidget(meter);
    }

    auto* choices = new QHBoxLayout;
    choices->setSpacing(10);
    QComboBox* role = nullptr;
    // The fixed order of the "Função" choices; setRole gets the role at the chosen position.
    const std::vector<StageRole> roles{StageRole::foh, StageRole::monitor, StageRole::other};
    QStringList roleLabels;
    for (StageRole r : roles) roleLabels << stageRoleLabel(r);
    choices->addWidget(makeDropdown(QStringLiteral("Função"), roleLabels, indexOf(roles, o.role), &role), 1);
    connect(role, &QComboBox::activated, this, act([this, index, roles](int i) { m_controller->setRole(index, roles.at(static_cast<std::size_t>(i))); }));

    QComboBox* channels = nullptr;
    // Built once per card; the option count and the output's channel are in the shape key, so a
    // rebuild renews this list when it can change.
    const std::vector<StageChannelOption> options = c.channelOptions(index);
    QStringList channelLabels;
    for (const StageChannelOption& option : options) channelLabels << option.label;
    // Built with no selection; the refresher selects the option matching the stored channel and
    // width, or stays blank if none does.
    choices->addWidget(makeDropdown(QStringLiteral("Canais"), channelLabels, -1, &channels), 1);
    connect(channels, &QComboBox::activated, this, act([this, index, options](int i) {
                const StageChannelOption& option = options.at(static_cast<std::size_t>(i));
                m_controller->setOutputChannels(index, option.channel, option.channels);
            }));
    refresh([this, index, channels, options] {
        const StageOutput& now = m_controller->config().outputs.at(static_cast<std::size_t>(index));
        int selected = -1;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].channel == now.channel && options[i].channels == now.channels) selected = static_cast<int>(i);
        const QSignalBlocker block(channels);
        channels->setCurrentIndex(selected);
    });

    QComboBox* mode = nullptr;
    // Stereo is offered only to two-channel outputs; channels is in the shape key, so the list is
    // rebuilt when the width changes.
    const std::vector<StageMode> modes = o.channels == 2
                                             ? std::vector<StageMode>{StageMode::stereo, StageMode::sum, StageMode::copyL,
                                                                      StageMode::copyR, StageMode::mute}
                                             : std::vector<StageMode>{StageMode::sum, StageMode::copyL, StageMode::copyR,
                                                                      StageMode::mute};
    QStringList modeLabels;
    for (StageMode m : modes) modeLabels << stageModeLabel(m);
    choices->addWidget(makeDropdown(QStringLiteral("Modo"), modeLabels, -1, &mode), 1);
    connect(mode, &QComboBox::activated, this, act([this, index, modes](int i) { m_controller->setMode(index, modes.at(static_cast<std::size_t>(i))); }));
    refresh([this, index, mode, modes] {
        const QSignalBlocker block(mode);
        // A stored mode not in this output's list leaves the combo blank.
        mode->setCurrentIndex(indexOf(modes, m_controller->config().outputs.at(static_cast<std::size_t>(index)).mode));
    });

    QAbstractButton* phase = makeChip(QStringLiteral("Fase invertida"), o.invertPhase);
    connect(phase, &QAbstractButton::clicked, this, act([this, index](bool on) { m_controller->setInvertPhase(index, on); }));
    refresh([this, index, phase] {
        const QSignalBlocker block(phase);
        phase->setChecked(m_controller->config().outputs.at(static_cast<std::size_t>(index)).invertPhase);
    });
    choices->addWidget(phase, 0, Qt::AlignBottom);
    card.content->addLayout(choices);

    // One slider bound to one field of this output.
    auto slider = [&](const QString& label, const DbRange& range, double StageOutput::*field,
                      void (StageProController::*set)(int, double)) {
        auto* s = new DbSlider(label, range);
        connect(s, &DbSlider::edited, this, act([this, index, set](double v) { (m_controller->*set)(index, v); }));
        refresh([this, index, s, field] { s->setValue(m_controller->config().outputs.at(static_cast<std::size_t>(index)).*field); });
        card.content->addWidget(s);
    };
    slider(QStringLiteral("Nível da saída"), kOutputLevel, &StageOutput::levelDb, &StageProController::setLevelDb);
    slider(QStringLiteral("Guitarra (som da QUILLO)"), kOffLevel, &StageOutput::guitarDb, &StageProController::setGuitarDb);
    // Click and engineer-return sliders are built only for monitor outputs; the role is in the
    // shape key.
    if (monitor) {
        slider(QStringLiteral("Metrônomo"), kOffLevel, &StageOutput::clickDb, &StageProController::setClickDb);
        slider(QStringLiteral("Retorno do técnico"), kOffLevel, &StageOutput::returnDb, &StageProController::setReturnDb);
    } else {
        card.content->addWidget(makeNote(QStringLiteral("Metrônomo e retorno do técnico ficam bloqueados nesta saída (só "
                                                        "existem em saída de MONITOR, nunca vão ao PA/FOH).")));
    }

    // The output's EQ, folded unless it is on.
    auto* eqHead = new QToolButton;
    eqHead->setCheckable(true);
    eqHead->setChecked(o.eqOn);
    eqHead->setArrowType(o.eqOn ? Qt::DownArrow : Qt::RightArrow);
    eqHead->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    eqHead->setText(QStringLiteral("EQ DA SAÍDA ") + (o.eqOn ? QStringLiteral("(ligado)") : QStringLiteral("(desligado)")));
    eqHead->setStyleSheet(QStringLiteral("QToolButton { color: white; font-weight: 700; border: none; }"));
    card.content->addWidget(eqHead);
    auto* eqBody = new QWidget;
    auto* eq = new QVBoxLayout(eqBody);
    eq->setContentsMargins(12, 0, 0, 0);
    eq->addWidget(makeNote(QStringLiteral("Vale para todos os presets, só nesta saída (EQ global da saída). Age no som "
                                          "da guitarra; o click não passa por ele.")));
    auto* eqSwitch = new QuilloSwitchTile(QStringLiteral("EQ ligado"), QString(), kPrimary);
    eqSwitch->setChecked(o.eqOn);
    connect(eqSwitch, &QuilloSwitchTile::clicked, this, act([this, index](bool on) { m_controller->setEqOn(index, on); }));
    eq->addWidget(eqSwitch);
    // The EQ sliders exist only while the EQ is on; eqOn is in the shape key, so turning it on
    // rebuilds the card with them.
    if (o.eqOn) {
        auto hz = [&](const QString& label, const HzRange& range, std::function<double(const StageOutput&)> shown,
                      void (StageProController::*set)(int, double)) {
            auto* s = new HzSlider(label, range);
            connect(s, &HzSlider::edited, this, act([this, index, set](double v) { (m_controller->*set)(index, v); }));
            refresh([this, index, s, shown] { s->setValue(shown(m_controller->config().outputs.at(static_cast<std::size_t>(index)))); });
            eq->addWidget(s);
        };
        auto gain = [&](const QString& label, double StageOutput::*field, void (StageProController::*set)(int, double)) {
            auto* s = new DbSlider(label, kEqGain);
            connect(s, &DbSlider::edited, this, act([this, index, set](double v) { (m_controller->*set)(index, v); }));
            refresh([this, index, s, field] { s->setValue(m_controller->config().outputs.at(static_cast<std::size_t>(index)).*field); });
            eq->addWidget(s);
        };
        hz(QStringLiteral("Corte de grave"), kLowCut, [](const StageOutput& x) { return x.lowCutHz; }, &StageProController::setLowCutHz);
        // highCutShown puts a stored 0 at the slider's 20000 Hz end, which kHighCut reads as
        // "desl."; setHighCutHz turns that end back into 0.
        hz(QStringLiteral("Corte de agudo"), kHighCut, [](const StageOutput& x) { return highCutShown(x.highCutHz); },
           &StageProController::setHighCutHz);
        gain(QStringLiteral("Grave (120 Hz)"), &StageOutput::lowDb, &StageProController::setLowDb);
        gain(QStringLiteral("Médio"), &StageOutput::midDb, &StageProController::setMidDb);
        hz(QStringLiteral("Frequência do médio"), kMidFrequency, [](const StageOutput& x) { return x.midHz; },
           &StageProController::setMidHz);
        gain(QStringLiteral("Agudo (5 kHz)"), &StageOutput::highDb, &StageProController::setHighDb);
    }
    // Unfolded exactly when the EQ is on, so a rebuild after the switch shows the new sliders.
    eqBody->setVisible(o.eqOn);
    connect(eqHead, &QToolButton::toggled, eqBody, [eqBody, eqHead](bool open) {
        eqBody->setVisible(open);
        eqHead->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    card.content->addWidget(eqBody);
    return card.frame;
}

QWidget* StageProScreen::addOutputButton()
{
    auto* add = makeButton(QStringLiteral("+  Adicionar saída"));
    add->setObjectName(QStringLiteral("stageAddOutput"));
    connect(add, &QPushButton::clicked, this, act([this] { m_controller->addOutput(); }));
    return add;
}

QWidget* StageProScreen::returnCard()
{
    const StageProController& c = *m_controller;
    Card card = makeCard(QStringLiteral("2. RETORNO / CLICK DO TÉCNICO"));
    card.content->addWidget(makeNote(QStringLiteral("O técnico manda o click (ou a mixagem de monitor da banda) para uma "
                                                    "entrada da sua interface. A QUILLO leva esse sinal só para as saídas "
                                                    "de MONITOR, nunca para o PA.")));
    // With no input channels the card still builds, with only "Nenhuma" to choose.
    if (c.inputChannels() == 0)
        card.content->addWidget(makeWarning(QStringLiteral(
            "Indisponível neste equipamento: nesta interface o celular abre só a entrada da guitarra. O retorno funciona "
            "com as interfaces que o QUILLO Core abre direto (ex.: as de 2 entradas ligadas pelo cabo USB).")));
    // Position 0 is "Nenhuma", so combo index i means input i - 1: 0 → -1 (none), 1 → input 0.
    QStringList labels{QStringLiteral("Nenhuma")};
    for (int k = 0; k < c.inputChannels(); ++k) labels << QStringLiteral("Entrada %1").arg(k + 1);
    const int inputs = c.inputChannels();
    // The inverse: -1 shows "Nenhuma" at 0, input 1 shows at 2, and anything outside -1..inputs-1
    // leaves the combo blank.
    auto optionOf = [inputs](int input) { return input >= -1 && input < inputs ? input + 1 : -1; };
    auto* row = new QHBoxLayout;
    QComboBox* left = nullptr;
    QComboBox* right = nullptr;
    row->addWidget(makeDropdown(QStringLiteral("Entrada (mono ou L)"), labels, -1, &left), 1);
    row->addWidget(makeDropdown(QStringLiteral("Entrada R (opcional)"), labels, -1, &right), 1);
    connect(left, &QComboBox::activated, this, act([this](int i) { m_controller->setReturnInputL(i - 1); }));
    connect(right, &QComboBox::activated, this, act([this](int i) { m_controller->setReturnInputR(i - 1); }));
    refresh([this, left, right, optionOf] {
        const QSignalBlocker a(left), b(right);
        left->setCurrentIndex(optionOf(m_controller->config().returnInputL));
        right->setCurrentIndex(optionOf(m_controller->config().returnInputR));
    });
    card.content->addLayout(row);
    // Whether a left return input is set is in the shape key, so the return meter comes and goes
    // through rebuilds.
    if (c.config().returnInputL >= 0) {
        auto* meter = new MeterRow(QStringLiteral("Retorno"), [this] {
            const double level = m_controller->meters().returnLevel();
            // The return has one level and no limiter, so the same value fills level and hold.
            return MeterRow::Reading{level, level, false};
        });
        addLive(meter);
        card.content->addWidget(meter);
        if (c.inputChannels() <= 2)
            card.content->addWidget(makeNote(QStringLiteral(
                "Com 2 entradas: guitarra numa, retorno na outra. No modo Automático a QUILLO nunca escolhe a entrada "
                "do retorno como guitarra. Retorno de linha/fone: use a entrada com Hi-Z DESLIGADO e o ganho baixo da "
                "interface.")));
    }
    return card.frame;
}

QWidget* StageProScreen::clickCard()
{
    Card card = makeCard(QStringLiteral("METRÔNOMO QUILLO"), kSecondary);
    auto* on = new QuilloSwitchTile(QStringLiteral("Metrônomo"), QStringLiteral("Toca só nas saídas de MONITOR com volume de metrônomo."),
                                    kSecondary);
    connect(on, &QuilloSwitchTile::clicked, this, act([this](bool checked) { m_controller->setClickOn(checked); }));
    refresh([this, on] { on->setChecked(m_controller->config().clickOn); });
    card.content->addWidget(on);

    auto* row = new QHBoxLayout;
    // The dots read beats per bar and the lit beat through the controller at paint time.
    auto* dots = new BeatDots([this] { return m_controller->config().beatsPerBar; }, [this] { return m_controller->litBeat(); });
    // Live so the beat repaints on every meter change; the refresher below also repaints it when
    // the bar length changes.
    addLive(dots);
    refresh([dots] { dots->update(); });
    row->addWidget(dots);
    row->addStretch(1);
    auto* minus = makeButton(QStringLiteral("−"));
    connect(minus, &QPushButton::clicked, this, act([this] { m_controller->stepBpm(-1); }));
    row->addWidget(minus);
    auto* tempo = new QLabel;
    tempo->setObjectName(QStringLiteral("stageBpm"));
    tempo->setTextFormat(Qt::PlainText);
    tempo->setMinimumWidth(120);
    tempo->setAlignment(Qt::AlignCenter);
    tempo->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 800;"));
    row->addWidget(tempo);
    auto* plus = makeButton(QStringLiteral("+"));
    connect(plus, &QPushButton::clicked, this, act([this] { m_controller->stepBpm(1); }));
    row->addWidget(plus);
    auto* tap = makeButton(QStringLiteral("TAP"), true);
    // pressed rather than clicked, so the tap is timed when the button goes down, not when it is
    // released.
    connect(tap, &QPushButton::pressed, this, act([this] { m_controller->tap(); }));
    row->addWidget(tap);
    card.content->addLayout(row);

    auto* bpm = new QSlider(Qt::Horizontal);
    // In tenths: 120.5 BPM sits at 1205; setBpmFromSlider rounds dragged values to whole BPM.
    bpm->setRange(300, 3000);  // tenths of a beat per minute
    connect(bpm, &QSlider::valueChanged, this, act([this](int tenths) { m_controller->setBpmFromSlider(tenths / 10.0); }));
    card.content->addWidget(bpm);
    refresh([this, tempo, bpm] {
        const double value = m_controller->config().bpm;
        tempo->setText(bpmText(value));
        // Blocked because valueChanged also fires on setValue, which would send the value back as
        // an edit.
        const QSignalBlocker block(bpm);
        // Clamped to the slider's 30..300 so the position stays inside its range even if the
        // stored BPM is not.
        bpm->setValue(static_cast<int>(std::lround(std::clamp(value, 30.0, 300.0) * 10.0)));
    });

    auto* choices = new QHBoxLayout;
    QStringList beats;
    std::vector<int> beatValues;
    for (int b : kBeatChoices) {
        beats << QStringLiteral("%1 tempos").arg(b);
        beatValues.push_back(b);
    }
    QComboBox* bar = nullptr;
    choices->addWidget(makeDropdown(QStringLiteral("Compasso"), beats, -1, &bar), 1);
    connect(bar, &QComboBox::activated, this, act([this, beatValues](int i) { m_controller->setBeatsPerBar(beatValues.at(static_cast<std::size_t>(i))); }));
    QComboBox* sub = nullptr;
    choices->addWidget(makeDropdown(QStringLiteral("Subdivisão"),
                                    {QStringLiteral("Semínima"), QStringLiteral("Colcheia"), QStringLiteral("Tercina"),
                                     QStringLiteral("Semicolcheia")},
                                    -1, &sub),
                       1);
    // Combo positions 0..3 are subdivisions 1..4; the refresher maps back and leaves the combo
    // blank outside that range.
    connect(sub, &QComboBox::activated, this, act([this](int i) { m_controller->setSubdivision(i + 1); }));
    QComboBox* sound = nullptr;
    choices->addWidget(makeDropdown(QStringLiteral("Som"), {QStringLiteral("Bipe"), QStringLiteral("Madeira")}, -1, &sound), 1);
    connect(sound, &QComboBox::activated, this, act([this](int i) { m_controller->setSound(i); }));
    QAbstractButton* accent = makeChip(QStringLiteral("Acento no tempo 1"), false);
    connect(accent, &QAbstractButton::clicked, this, act([this](bool checked) { m_controller->setAccent(checked); }));
    choices->addWidget(accent, 0, Qt::AlignBottom);
    refresh([this, bar, sub, sound, accent, beatValues] {
        const StageProConfig& config = m_controller->config();
        const QSignalBlocker a(bar), b(sub), s(sound), d(accent);
        bar->setCurrentIndex(indexOf(beatValues, config.beatsPerBar));
        sub->setCurrentIndex(config.subdivision >= 1 && config.subdivision <= 4 ? config.subdivision - 1 : -1);
        // Only sounds 0 and 1 have entries; any other stored sound shows blank.
        sound->setCurrentIndex(config.sound == 0 || config.sound == 1 ? config.sound : -1);
        accent->setChecked(config.accent);
    });
    card.content->addLayout(choices);
    card.content->addWidget(makeNote(QStringLiteral("Não implementado ainda: BPM por música no setlist, sincronia travada com as "
                                                    "faixas de playback (o playback toca em outra stream), MIDI Clock e "
                                                    "sincronia por rede com outros aplicativos.")));
    return card.frame;
}

QWidget* StageProScreen::sumCard()
{
    Card card = makeCard(QStringLiteral("SOMA L+R (modo SOMA)"));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    const std::vector<double> trims{0.0, -3.0, -6.0};
    std::vector<QAbstractButton*> segments;
    for (double trim : trims) {
        // The label of -3.0 comes out as "-3 dB"; 0 gets its own label.
        QAbstractButton* segment = makeChip(trim == 0.0 ? QStringLiteral("0 dB") : QStringLiteral("%1 dB").arg(trim), false);
        connect(segment, &QAbstractButton::clicked, this, act([this, trim] { m_controller->setSumTrimDb(trim); }));
        row->addWidget(segment);
        segments.push_back(segment);
    }
    row->addStretch(1);
    refresh([this, segments, trims] {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const QSignalBlocker block(segments[i]);
            // Exact comparison: a stored trim other than 0, -3 or -6 leaves every segment
            // unchecked.
            segments[i]->setChecked(m_controller->config().sumTrimDb == trims[i]);
        }
    });
    card.content->addLayout(row);
    card.content->addWidget(makeNote(QStringLiteral("-6 dB mantém a guitarra seca no mesmo volume do estéreo. Com reverb/delay "
                                                    "estéreo a soma perde até ~1 dB (medido). 0 dB soma direto: +6 dB, o teto "
                                                    "de -1 dBFS segura os picos.")));
    return card.frame;
}

QWidget* StageProScreen::diagnosticsCard()
{
    const StageProController& c = *m_controller;
    Card card = makeCard(QStringLiteral("6. AUDIO DIAGNOSTICS"));
    // With routing off, each physical channel gets a meter without the limiter mark; with it on,
    // the card lists the warnings, which are in the shape key.
    if (!c.config().enabled) {
        for (int k = 0; k < c.meters().channels(); ++k) {
            auto* meter = new MeterRow(QStringLiteral("Canal %1").arg(k + 1), [this, k] {
                const StageMeterState& m = m_controller->meters();
                if (k >= m.channels()) return MeterRow::Reading{};
                return MeterRow::Reading{m.level(k), m.hold(k), false};
            });
            addLive(meter);
            card.content->addWidget(meter);
        }
    } else {
        const QStringList warnings = c.warnings();
        if (warnings.isEmpty()) card.content->addWidget(makeNote(QStringLiteral("Configuração cabe nesta interface. Sem conflitos.")));
        for (const QString& warning : warnings) card.content->addWidget(makeWarning(warning));
    }
    card.content->addWidget(makeNote(QStringLiteral("Medidores: pico digital de cada canal físico. \"TETO\" = o limite de -1 dBFS "
                                                    "daquela saída agiu (o volume está alto demais para ela).")));
    card.content->addWidget(makeNote(QStringLiteral("Antes do show: confira se a interface NÃO está misturando a entrada nas "
                                                    "saídas (knob MIX todo no lado do computador/DAW, monitoração direta "
                                                    "desligada). Cabo da saída balanceada: TRS ou XLR (P10 mono perde ~6 dB). "
                                                    "Mesa: entrada de LINHA, não de microfone.")));
    card.content->addWidget(makeNote(QStringLiteral("Tom de teste por saída: não implementado.")));
    return card.frame;
}

QWidget* StageProScreen::safeCard()
{
    const StageProController& c = *m_controller;
    Card card = makeCard(QStringLiteral("7. STAGE SAFE"));
    card.content->addWidget(makeKeyValue(QStringLiteral("Interface ativa"), c.stageInfo()->outputName));
    QWidget* inUse = makeKeyValue(QStringLiteral("Saídas em uso"), c.outputsInUse());
    // The value label inside the key-value row is found by object name so the refresher can
    // rewrite it.
    auto* value = inUse->findChild<QLabel*>(QStringLiteral("stageValue"));
    refresh([this, value] { value->setText(m_controller->outputsInUse()); });
    card.content->addWidget(inUse);
    card.content->addWidget(makeNote(QStringLiteral("Proteções ativas: teto de -1 dBFS por saída, rampas de volume, troca de "
                                                    "roteamento sem estalo, reconexão automática se a interface cair (a "
                                                    "configuração continua).")));
    auto* back = makeButton(QStringLiteral("↻  Voltar à saída normal agora"));
    // Set only at build; enabled is in the shape key, so the button follows it through rebuilds.
    back->setEnabled(c.config().enabled);
    connect(back, &QPushButton::clicked, this, act([this] { m_controller->backToNormalOutput(); }));
    card.content->addWidget(back, 0, Qt::AlignLeft);
    return card.frame;
}

}  // namespace quillo::app
