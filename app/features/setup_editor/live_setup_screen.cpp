/*
 * Builds the live setup editor: a fixed header with the preset actions, and a scrolling column
 * holding the signal-chain strip, one SetupModuleCard per node from setupCards(), the preamp card
 * and the effect-match button. Four controllers hold the state: SetupController for values and the
 * chain, ModelChoiceController for amp and cabinet choices, SetupPresetActions for save, load,
 * reset and calibration, and PreampCardController for the preamp card. Widgets turn user input
 * into controller calls, and each controller's changed signal runs refresh(), which pulls state
 * back into every card, slider row and selector. placeCards() orders the column by the chain order
 * and rebuilds it whenever that order differs from the one last shown.
 */
#include "features/setup_editor/live_setup_screen.h"

#include "design_system/bottom_sheet.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_dialogs.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_switch.h"
#include "design_system/slider_wheel_guard.h"
#include "design_system/snack_bar.h"
#include "features/body_clone/body_clone_sheet.h"
#include "features/effect_match/setup_effect_host.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/setup_editor/preamp_card_view.h"
#include "features/setup_editor/setup_sheets.h"
#include "features/tone_match/presentation/effect_match_screen.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace quillo::app {
namespace {

// Prefix handed to every guarded() and runGuarded() call in this file.
constexpr const char* kPrefix = "QUILLO DEBUG:";
const QColor kOffGrey(0xFF6F7A8Cu);
const QColor kOffDot(0xFF3A4150u);

// Formats a colour as a style-sheet rgba() with the alpha scaled from 0..1 to 0..255: an alpha of
// 0.35 gives qRound(89.25) = 89.
QString rgba(const QColor& c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(alpha * 255));
}

}  // namespace

// --- Slider row -----------------------------------------------------------------

SetupSliderRow::SetupSliderRow(const QString& label, std::function<double()> position, std::function<QString()> text,
                               std::function<void(double)> moved, QColor accent, QWidget* parent)
    : QWidget(parent), m_position(std::move(position)), m_text(std::move(text))
{
    // A row is a fixed 200 px label, the stretching slider and a fixed 86 px value text. The row
    // stores no value itself: position and text are read back from the callbacks on each
    // refresh().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    m_label = plainLabel(label, QStringLiteral("color: #C9D1DC; font-size: 13px; font-weight: 700;"), this);
    m_label->setFixedWidth(200);
    row->addWidget(m_label);
    guardSliderWheels();  // a wheel over it unclicked scrolls the page instead
    m_slider = new QSlider(Qt::Horizontal, this);
    // The slider works in integer steps 0..kSteps while the callbacks work in 0..1, and the row
    // converts between the two.
    m_slider->setRange(0, kSteps);
    m_slider->setFocusPolicy(Qt::ClickFocus);
    m_slider->setMinimumHeight(26);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: #2A3140; border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: %1; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }")
                                .arg(accent.name()));
    row->addWidget(m_slider, 1);
    m_value = plainLabel({}, QStringLiteral("color: #F5F6F8; font-size: 13px;"), this);
    m_value->setFixedWidth(86);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_value);
    // moved receives the slider step divided by kSteps, a fraction from 0 to 1.
    connect(m_slider, &QSlider::valueChanged, this,
            guarded(kPrefix, [moved = std::move(moved)](int v) { moved(static_cast<double>(v) / kSteps); }));
    refresh();
}

void SetupSliderRow::refresh()
{
    // Signals are blocked so that pushing the controller's position into the slider does not emit
    // valueChanged and call moved back into the controller.
    const QSignalBlocker block(m_slider);
    // The 0..1 position is scaled and rounded to the nearest step, so 0.5 lands on kSteps / 2,
    // rounded.
    m_slider->setValue(static_cast<int>(std::lround(m_position() * kSteps)));
    m_value->setText(m_text());
}

// --- Module card ----------------------------------------------------------------

SetupModuleCard::SetupModuleCard(const QString& title, QColor accent, std::optional<QuilloNodeId> node, QWidget* parent)
    : QFrame(parent), m_titleText(title), m_accent(accent), m_node(node)
{
    // The object name scopes the card's style sheet, so nested frames inside the body, such as
    // selector boxes, do not get the card border.
    setObjectName(QStringLiteral("setupCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(8);

    m_header = new QWidget(this);
    // Only a card bound to a node can fold, so only its header shows a hand cursor and reacts to
    // clicks in eventFilter.
    m_header->setCursor(node ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_header->installEventFilter(this);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    m_dot = new QLabel(m_header);
    m_dot->setFixedSize(10, 10);
    head->addWidget(m_dot);
    m_title = plainLabel(title, {}, m_header);
    head->addWidget(m_title);
    head->addStretch(1);
    m_chevron = plainLabel({}, QStringLiteral("color: #9AA3B2; font-size: 14px;"), m_header);
    head->addWidget(m_chevron);
    m_switch = new QuilloSwitch(accent, m_header);
    m_switch->setCheckable(true);
    m_switch->setFocusPolicy(Qt::NoFocus);
    head->addWidget(m_switch);
    column->addWidget(m_header);
    // setState blocks the switch's signals while it sets the checked state, so a programmatic
    // change is not forwarded as switched.
    connect(m_switch, &QuilloSwitch::clicked, this, [this](bool on) { emit switched(on); });

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 4, 0, 0);
    m_bodyLayout->setSpacing(6);
    column->addWidget(m_body);
    // Every card starts on. A card with a node starts folded and one without starts open, and
    // setState keeps the latter open anyway.
    setState(true, !node.has_value());
}

void SetupModuleCard::setState(bool on, bool open)
{
    // A card without a node cannot fold, so it ignores open and stays open.
    m_open = m_node ? open : true;
    // When on, the border is the accent at 35% alpha; when off, it is white at 6%, with the dot
    // and title greyed.
    setStyleSheet(QStringLiteral("QFrame#setupCard { background: #12161D; border: 1px solid %1; border-radius: 14px; }")
                      .arg(on ? rgba(m_accent, 0.35) : rgba(QColor(Qt::white), 0.06)));
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg((on ? m_accent : kOffDot).name()));
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 700;")
                               .arg(on ? QStringLiteral("#FFFFFF") : kOffGrey.name()));
    m_chevron->setPixmap(
        quilloIcon(m_open ? QuilloIcon::chevronUp : QuilloIcon::chevronDown, QColor(0xFF9AA3B2u), 20).pixmap(20, 20));
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(on);
    }
    m_body->setVisible(m_open);
    // While off, the body is dimmed to 60% opacity by one effect that is created once and kept
    // until the card turns on. Setting a null effect makes the widget delete the one it had.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect());
    if (on) {
        if (effect) m_body->setGraphicsEffect(nullptr);
    } else if (!effect) {
        effect = new QGraphicsOpacityEffect(m_body);
        effect->setOpacity(0.6);
        m_body->setGraphicsEffect(effect);
    }
}

bool SetupModuleCard::eventFilter(QObject* watched, QEvent* event)
{
    // A release counts as a tap only for the left button, on a card with a node, and inside the
    // header, so pressing and then dragging off the header cancels it. A tap is consumed so the
    // header does not also handle it.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_node && m_header->rect().contains(mouse->position().toPoint())) {
            emit headerTapped();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// --- Chain strip ----------------------------------------------------------------

SetupChainChip::SetupChainChip(const QString& label, QuilloNodeId node, bool draggable, QWidget* parent)
    : QLabel(label, parent), m_node(node), m_draggable(draggable)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(34);
    setCursor(draggable ? Qt::ClosedHandCursor : Qt::PointingHandCursor);
    // Chips start on and not open until the strip's refresh() sets their real state.
    setState(true, false);
}

void SetupChainChip::setState(bool on, bool open)
{
    // An open chip's border is white at 60% alpha whatever its on state; otherwise it is blue when
    // on and dark grey when off.
    const QString border = open ? rgba(QColor(Qt::white), 0.6) : QColor(on ? 0xFF3D8BFFu : 0xFF2A3140u).name();
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                 " padding: 6px 12px; font-size: 13px; font-weight: 700; }")
                      .arg(on ? QStringLiteral("#1C2533") : QStringLiteral("#0B0F15"),
                           on ? QStringLiteral("#FFFFFF") : kOffGrey.name(), border));
}

// The strip shows a fixed IN chip, an arrow, then one chip per node in the controller's visible
// chain. It filters the mouse events of every chip so it can handle taps and drags itself.
SetupChainStrip::SetupChainStrip(SetupController& controller, QWidget* parent) : QWidget(parent), m_controller(controller)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_heading = plainLabel(QStringLiteral("CADEIA DE SINAL  (arraste para mudar a ordem, toque para abrir)"),
                           QStringLiteral("color: #9AA3B2; font-size: 12px; font-weight: 700;"), this);
    column->addWidget(m_heading);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // IN is not draggable, so pressing it can only toggle the input gain card.
    m_in = new SetupChainChip(QStringLiteral("IN"), QuilloNodeId::inputGain, false, this);
    m_in->installEventFilter(this);
    line->addWidget(m_in);
    auto* arrow = new QLabel(this);
    arrow->setPixmap(quilloIcon(QuilloIcon::chevronRight, kOffGrey, 18).pixmap(18, 18));
    line->addWidget(arrow);
    m_row = new QHBoxLayout;
    m_row->setSpacing(8);
    line->addLayout(m_row);
    line->addStretch(1);
    column->addLayout(line);
    rebuild();
}

void SetupChainStrip::rebuild()
{
    // Old chips leave the layout at once but are deleted later, so a chip whose own release event
    // led to this rebuild still exists when eventFilter returns.
    for (SetupChainChip* chip : m_chips) {
        m_row->removeWidget(chip);
        chip->deleteLater();
    }
    m_chips.clear();
    // visibleChain() gives node ids in chain order; each becomes a draggable chip labelled by
    // setupChipLabel.
    for (int id : m_controller.visibleChain()) {
        auto* chip = new SetupChainChip(setupChipLabel(id), static_cast<QuilloNodeId>(id), true, this);
        chip->installEventFilter(this);
        m_row->addWidget(chip);
        m_chips.append(chip);
    }
    // New chips start in the default state, so refresh() sets their on and open state right away.
    refresh();
}

void SetupChainStrip::refresh()
{
    m_in->setState(m_controller.isOn(QuilloNodeId::inputGain), m_controller.isExpanded(QuilloNodeId::inputGain));
    for (SetupChainChip* chip : m_chips)
        chip->setState(m_controller.isOn(chip->node()), m_controller.isExpanded(chip->node()));
}

// The drop index is the number of chips whose centre lies left of x, the dragged chip included.
// With centres at 50, 150 and 250, a drop at x = 200 gives 2 and a drop at x = 20 gives 0.
int SetupChainStrip::dropIndexAt(int x) const
{
    int index = 0;
    for (SetupChainChip* chip : m_chips)
        if (chip->geometry().center().x() < x) ++index;
    return index;
}

bool SetupChainStrip::eventFilter(QObject* watched, QEvent* event)
{
    // Only chips are handled here; any other watched object falls through to the base filter.
    auto* chip = qobject_cast<SetupChainChip*>(watched);
    if (chip == nullptr) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        // A left press only arms the chip and records the press position in strip coordinates; no
        // drag starts yet. Returning true keeps the chip from seeing the press.
        m_pressed = chip;
        m_pressPos = chip->mapTo(this, mouse->position().toPoint());
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (m_pressed != chip || !chip->draggable()) break;
        const QPoint at = chip->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
        // Movement under 4 px (Manhattan length) from the press is ignored, so a slightly shaky
        // press still counts as a tap on release.
        if (!m_dragging && (at - m_pressPos).manhattanLength() < 4) return true;
        if (!m_dragging) {
            m_dragging = true;
            // The ghost is a snapshot of the chip that lets mouse events pass through, so the chip
            // keeps receiving the move and release events.
            m_ghost = new QLabel(this);
            m_ghost->setPixmap(chip->grab());
            m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_ghost->resize(chip->size());
            m_ghost->show();
        }
        // The ghost follows the pointer horizontally, centred on it, and sits 4 px above the
        // chip's row.
        m_ghost->move(at.x() - chip->width() / 2, chip->y() - 4);
        m_ghost->raise();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (m_pressed != chip) break;
        const QPoint at = chip->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
        // The drag flag is copied and the press state cleared before the controller is called.
        // That call can lead to a rebuild through chainChanged, and the strip must then be ready
        // for the next press.
        const bool dragged = m_dragging;
        m_pressed = nullptr;
        m_dragging = false;
        if (m_ghost) {
            m_ghost->deleteLater();
            m_ghost = nullptr;
        }
        runGuarded(kPrefix, [&] {
            // A drag reorders from the chip's current index to the index under the release point;
            // a plain click toggles that chip's card open or closed.
            if (dragged)
                m_controller.reorderChain(static_cast<int>(m_chips.indexOf(chip)), dropIndexAt(at.x()));
            else
                m_controller.toggleExpanded(chip->node());
        });
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- The screen ------------------------------------------------------------------

LiveSetupScreen::LiveSetupScreen(QuilloEngineBridge& engine, QuilloPresetValues& values, LiveSetupArgs args,
                                 QWidget* parent)
    : QWidget(parent),
      m_args(std::move(args)),
      m_controller(new SetupController(engine, values, this)),
      m_models(new ModelChoiceController(*m_controller, m_args.services.cabinets, static_cast<bool>(m_args.onSaveSong), this)),
      m_actions(new SetupPresetActions(*m_controller, *m_models, m_args.services.presets, m_args.services.calibrate,
                                       m_args.morph, m_args.onSaveSong, this)),
      m_preamp(new PreampCardController(*m_controller, this))
{
    // All four controllers are children of this screen. m_models learns whether a song slot is
    // being edited from whether onSaveSong is set.
    setObjectName(QStringLiteral("liveSetupScreen"));
    // The object name keeps the background rule on this widget alone instead of cascading to every
    // child.
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QWidget#liveSetupScreen { background: #0B0E13; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header: dot, title over subtitle, the actions.
    auto* header = new QWidget(this);
    header->setStyleSheet(QStringLiteral("background: #10141B;"));
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(18, 12, 18, 12);
    head->setSpacing(12);
    auto* dot = new QLabel(header);
    dot->setFixedSize(12, 12);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(m_args.accent.name()));
    head->addWidget(dot);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // With a song label, that label becomes the title and the preset name moves into the subtitle
    // after "baseado em: ". Without one, the title is LIVE SETUP and the subtitle is the bare
    // preset name.
    m_title = plainLabel(m_args.songLabel.value_or(QStringLiteral("LIVE SETUP")),
                         QStringLiteral("color: #F5F6F8; font-size: 18px; font-weight: 700;"), header);
    m_subtitle = plainLabel(m_args.songLabel ? QStringLiteral("baseado em: ") + m_args.presetName : m_args.presetName,
                            QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(m_args.accent.name()),
                            header);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    head->addLayout(titles);
    head->addStretch(1);
    QStringList actions{QStringLiteral("MY PRESETS"), QStringLiteral("SAVE"), QStringLiteral("RESET")};
    // The song action exists only when onSaveSong is given; it is placed first and drawn in green.
    if (m_args.onSaveSong) actions.prepend(QStringLiteral("SALVAR MÚSICA"));
    for (const QString& text : actions) {
        auto* button = new QPushButton(text, header);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        const QString colour = text == QStringLiteral("SALVAR MÚSICA") ? QStringLiteral("#2BD991") : QStringLiteral("#F5F6F8");
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid #2A3140;"
                                             " border-radius: 10px; padding: 8px 14px; font-size: 13px; font-weight: 700; }"
                                             "QPushButton:pressed { background: #1C2533; }")
                                  .arg(colour));
        head->addWidget(button);
        m_actionButtons.append(button);
    }
    // Handlers are found by button text, so these labels must match the ones in actions. The song
    // button is looked up conditionally because actionButton returns null when it is absent.
    connect(actionButton(QStringLiteral("RESET")), &QPushButton::clicked, this, guarded(kPrefix, [this] { m_actions->reset(); }));
    connect(actionButton(QStringLiteral("SAVE")), &QPushButton::clicked, this, guarded(kPrefix, [this] { askSave(); }));
    connect(actionButton(QStringLiteral("MY PRESETS")), &QPushButton::clicked, this,
            guarded(kPrefix, [this] { openMyPresets(); }));
    if (auto* song = actionButton(QStringLiteral("SALVAR MÚSICA")))
        connect(song, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_actions->saveSong(); }));
    page->addWidget(header);

    // Body: one scrolling column.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #0B0E13; }"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("setupBody"));
    content->setStyleSheet(QStringLiteral("QWidget#setupBody { background: #0B0E13; }"));
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(18, 14, 18, 24);
    m_body->setSpacing(10);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // The strip and every card are children of content but enter m_body only through placeCards().
    m_strip = new SetupChainStrip(*m_controller, content);
    for (const SetupCard& card : setupCards()) m_cards[card.node] = buildCard(card);
    // The preamp card has no node: it is not in the chain, cannot fold, and its switch goes to the
    // preamp controller.
    m_preampCard = new SetupModuleCard(QStringLiteral("VIOLÃO (PRÉ-AMP)"), QColor(0xFFE8B04Au), std::nullopt, content);
    // Callers may supply the WAV picker and the clone sheet; otherwise a file dialog and the body
    // clone sheet are used. A cancelled dialog returns an empty path, which is reported as no
    // file.
    auto pickWav = m_args.pickWavFile;
    if (!pickWav)
        pickWav = [this]() -> std::optional<QString> {
            const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("WAV (*.wav)"));
            if (path.isEmpty()) return std::nullopt;
            return path;
        };
    auto openClone = m_args.openCloneSheet;
    if (!openClone)
        openClone = [this](std::function<void(std::optional<QString>)> done) {
            showBodyCloneSheet(this, m_controller->engine(), std::move(done));
        };
    m_preampBody = new PreampCardBody(*m_preamp, pickWav, openClone, m_preampCard->body());
    m_preampCard->bodyLayout()->addWidget(m_preampBody);
    connect(m_preampCard, &SetupModuleCard::switched, this, guarded(kPrefix, [this](bool on) { m_preamp->setOn(on); }));
    m_effectButton = new QPushButton(QStringLiteral("CLONAR EFEITOS (delay, chorus e reverb de uma referência)"), content);
    m_effectButton->setFocusPolicy(Qt::NoFocus);
    m_effectButton->setStyleSheet(QStringLiteral("QPushButton { color: #F5F6F8; background: transparent; border: 1px solid #3D8BFF;"
                                                 " border-radius: 12px; padding: 12px; font-size: 14px; font-weight: 700; }"));
    connect(m_effectButton, &QPushButton::clicked, this, guarded(kPrefix, [this] { openEffectMatch(); }));
    placeCards();

    // Every controller's changed signal leads to the same full refresh().
    connect(m_controller, &SetupController::changed, this, [this] { refresh(); });
    connect(m_models, &ModelChoiceController::changed, this, [this] { refresh(); });
    connect(m_actions, &SetupPresetActions::changed, this, [this] { refresh(); });
    connect(m_preamp, &PreampCardController::changed, this, [this] { refresh(); });

    // The cabinet shown: a song slot's own (loaded without changing the global choice), else the global one.
    runGuarded(kPrefix, [this, &values] {
        const SetupCabinets& cabinets = m_args.services.cabinets;
        // Only a song slot (onSaveSong set) whose values carry an IR id uses its own IR. values is
        // the constructor's reference, read before any edit is made.
        if (m_args.onSaveSong && values.cabinetIrId) {
            m_models->setCabinetIrId(*values.cabinetIrId);
            if (cabinets.selectIr) cabinets.selectIr(m_controller->engine(), *values.cabinetIrId, false);
        } else if (cabinets.selectedId) {
            m_models->setCabinetIrId(cabinets.selectedId());
        }
    });
    // Library IRs are loaded once at start; openCabinetSheet reloads them before showing the
    // sheet.
    m_models->refreshLibraryIrs();
    // A chain reorder rebuilds the strip's chips and reorders the cards at once. refresh() also
    // catches order changes that arrive without this signal.
    connect(m_controller, &SetupController::chainChanged, this, [this] {
        m_strip->rebuild();
        placeCards();
    });
    // refresh() uses m_calibrate, m_modeChips and the amp and cabinet selector widgets directly,
    // so setupCards() has to include the input gain, compressor, amplifier and cabinet nodes.
    refresh();
}

// Builds one card and its body for a table entry. Header taps and the switch go straight to the
// controller by node, and four specific nodes get extra widgets before the table's slider rows.
SetupModuleCard* LiveSetupScreen::buildCard(const SetupCard& card)
{
    auto* widget = new SetupModuleCard(QString::fromUtf8(card.title), card.accent, card.node, m_body->parentWidget());
    SetupController& c = *m_controller;
    const QuilloNodeId node = card.node;
    // The lambdas hold the controller by reference and the node by value; the controller is a
    // child of this screen.
    connect(widget, &SetupModuleCard::headerTapped, this, guarded(kPrefix, [&c, node] { c.toggleExpanded(node); }));
    connect(widget, &SetupModuleCard::switched, this, guarded(kPrefix, [&c, node](bool on) { c.setSwitch(node, on); }));
    QVBoxLayout* rows = widget->bodyLayout();
    if (node == QuilloNodeId::inputGain) {
        m_calibrate = new QPushButton(widget->body());
        m_calibrate->setFocusPolicy(Qt::NoFocus);
        m_calibrate->setStyleSheet(QStringLiteral("QPushButton { color: #F5F6F8; background: #1C2533; border: 1px solid #00C8FF;"
                                                  " border-radius: 10px; padding: 8px 12px; font-size: 13px; font-weight: 700;"
                                                  " text-align: left; } QPushButton:disabled { color: #9AA3B2; }"));
        connect(m_calibrate, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_actions->calibrate(); }));
        rows->addWidget(m_calibrate);
    }
    if (node == QuilloNodeId::compressor) {
        m_modeChips = new CompressorModeChips(*m_preamp, widget->body());
        rows->addWidget(m_modeChips);
    }
    if (node == QuilloNodeId::amplifier) {
        rows->addWidget(buildAmpSelector(widget->body()));
        // GAIN shows the amp knob's 0..10 range as a 0..1 slider position. A knob of 7 sits at
        // 0.7, and moving the slider to 0.25 sets the knob to 2.5.
        auto* knob = new SetupSliderRow(
            QStringLiteral("GAIN"), [&c] { return c.ampGainKnob() / 10.0; },
            [&c] { return setupValueText(c.ampGainKnob(), 0, 10, {}); }, [&c](double p) { c.setAmpGainKnob(p * 10.0); },
            card.accent, widget->body());
        rows->addWidget(knob);
        // Recorded in m_rows so that refresh() and rowsOf() reach it alongside the table's rows.
        m_rows[node].append(knob);
    }
    // The cabinet body gets the note first, then the IR selector, then its slider rows.
    if (node == QuilloNodeId::cabinet) {
        m_cabinetNote = plainLabel(
            QStringLiteral("Este amplificador já inclui um gabinete na captura. Ligue o CABINET para somar uma IR."),
            QStringLiteral("color: #C9B8FF; font-size: 12px;"), widget->body());
        m_cabinetNote->setWordWrap(true);
        rows->addWidget(m_cabinetNote);
    }
    if (node == QuilloNodeId::cabinet) rows->addWidget(buildCabinetSelector(widget->body()));
    for (const SetupRow& row : card.rows) {
        const SetupRow* r = &row;  // the table is static
        auto* widgetRow = new SetupSliderRow(
            QString::fromUtf8(row.label), [&c, r] { return c.rowPosition(*r); }, [&c, r] { return c.rowText(*r); },
            [&c, r](double p) { c.setRowPosition(*r, p); }, card.accent, widget->body());
        rows->addWidget(widgetRow);
        m_rows[node].append(widgetRow);
    }
    return widget;
}

// Lays the column out again in the current chain order. takeAt and delete remove only layout
// items, so the widgets stay alive and are added back, while the old stretch is dropped.
void LiveSetupScreen::placeCards()
{
    while (m_body->count() > 0) delete m_body->takeAt(0);
    m_body->addWidget(m_strip);
    // The fixed head is the strip, the input gain card (at() requires it to exist) and the preamp
    // card; the chain comes after.
    m_body->addWidget(m_cards.at(QuilloNodeId::inputGain));
    m_body->addWidget(m_preampCard);
    for (int id : m_controller->values().chainOrder) {
        const auto found = m_cards.find(static_cast<QuilloNodeId>(id));
        // Ids with no card are skipped, and id 0 is never placed from the chain.
        if (found != m_cards.end() && id != 0) m_body->addWidget(found->second);
    }
    m_body->addWidget(m_effectButton);
    m_body->addStretch(1);
    // Remembered so that refresh() can tell when the chain order changed without chainChanged.
    m_shownChain = m_controller->values().chainOrder;
}

SetupModuleCard* LiveSetupScreen::card(QuilloNodeId node) const
{
    const auto found = m_cards.find(node);
    return found == m_cards.end() ? nullptr : found->second;
}

// Looks up a header button by its exact text and returns null when no button has it, as for SALVAR
// MÚSICA outside a song slot.
QPushButton* LiveSetupScreen::actionButton(const QString& text) const
{
    for (QPushButton* b : m_actionButtons)
        if (b->text() == text) return b;
    return nullptr;
}

// Describes the column from top to bottom: CHAIN for the strip, EFFECT for the effect button, and
// each card's title text. Layout items without a widget, such as the stretch, are left out.
QStringList LiveSetupScreen::bodyOrder() const
{
    QStringList order;
    for (int i = 0; i < m_body->count(); ++i) {
        QWidget* w = m_body->itemAt(i)->widget();
        if (w == nullptr) continue;
        if (w == m_strip) order << QStringLiteral("CHAIN");
        else if (w == m_effectButton) order << QStringLiteral("EFFECT");
        else if (auto* card = qobject_cast<SetupModuleCard*>(w)) order << card->titleLabel()->text();
    }
    return order;
}

// Returns the node's slider rows, or an empty list for a node without rows.
QList<SetupSliderRow*> LiveSetupScreen::rowsOf(QuilloNodeId node) const
{
    const auto found = m_rows.find(node);
    return found == m_rows.end() ? QList<SetupSliderRow*>{} : found->second;
}

// Pushes all controller state into the widgets. It runs after every changed signal and at the end
// of the constructor.
void LiveSetupScreen::refresh()
{
    // RESET and loading a preset replace the chain order too.
    if (m_shownChain != m_controller->values().chainOrder) {
        m_strip->rebuild();
        placeCards();
    }
    // Cards take their on and open state from the controller, and each slider row rereads its
    // position and text.
    for (auto& [node, card] : m_cards) card->setState(m_controller->isOn(node), m_controller->isExpanded(node));
    for (auto& [node, rows] : m_rows)
        for (SetupSliderRow* row : rows) row->refresh();
    if (m_cabinetNote) m_cabinetNote->setVisible(m_controller->showsCabinetNote());
    m_ampName->setText(m_models->ampDisplayName());
    m_cabinetTag->setText(m_models->selectedIrPack());
    // While an IR is loading, the name shows an ellipsis and the previous, next and box controls
    // are disabled together.
    m_cabinetName->setText(m_models->irBusy() ? QStringLiteral("…") : m_models->selectedIrName());
    m_cabinetHint->setText(m_models->cabinetHint());
    for (QWidget* w : {static_cast<QWidget*>(m_cabinetPrev), static_cast<QWidget*>(m_cabinetNext), m_cabinetBox})
        w->setEnabled(!m_models->irBusy());
    m_calibrate->setText(m_actions->calibrateButtonText());
    // During calibration the button is disabled and shows the equalizer icon until calibration
    // ends.
    m_calibrate->setIcon(quilloIcon(m_actions->calibrating() ? QuilloIcon::equalizer : QuilloIcon::tuningSliders,
                                    QColor(0xFF00C8FFu), 18));
    m_calibrate->setEnabled(!m_actions->calibrating());
    // The preamp card is always passed open, and its on state comes from the preamp controller
    // rather than SetupController.
    m_preampCard->setState(m_preamp->preamp().on, true);
    m_preampBody->refresh();
    m_modeChips->refresh();
    m_strip->refresh();
}

namespace {

// A selector: a clickable box with a tag and a name, the name cut with an ellipsis.
class SelectorBox : public QFrame {
public:
    // The tag and name labels are public so the screen can keep them and set their text in
    // refresh(); a tap runs onTap.
    SelectorBox(QColor accent, QWidget* parent, std::function<void()> onTap) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("selectorBox"));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QFrame#selectorBox { background: #0F1319; border: 1px solid %1; border-radius: 10px; }"
                                     "QFrame#selectorBox:disabled { border-color: #2A3140; }")
                          .arg(rgba(accent, 0.5)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        tag = plainLabel({}, QStringLiteral("color: #0B0E13; background: %1; border-radius: 6px; padding: 2px 8px;"
                                            " font-size: 11px; font-weight: 700;")
                                 .arg(accent.name()),
                         this);
        row->addWidget(tag);
        name = plainLabel({}, QStringLiteral("color: #F5F6F8; font-size: 14px; font-weight: 700;"), this);
        // An Ignored horizontal size policy keeps a long name from widening the box; the label
        // gets only the leftover width.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        auto* fold = new QLabel(this);
        fold->setPixmap(quilloIcon(QuilloIcon::fold, QColor(0xFF9AA3B2u), 18).pixmap(18, 18));
        row->addWidget(fold);
    }
    QLabel* tag;
    QLabel* name;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Fires only for a left release inside the box while it is enabled, so a box disabled
        // during IR loading ignores taps.
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
            runGuarded(kPrefix, m_onTap);
    }

private:
    std::function<void()> m_onTap;
};

// Square 38 px icon button for stepping through IRs, with its own disabled look.
QPushButton* stepButton(QuilloIcon icon, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setIcon(quilloIcon(icon, QColor(0xFFF5F6F8u), 18));
    b->setToolTip(tip);
    b->setFixedSize(38, 38);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #1B2029; border: 1px solid #2A3140; border-radius: 10px; }"
                                    "QPushButton:disabled { background: #0F1319; }"));
    return b;
}

}  // namespace

// Holds the amp selector box and its note. The name label is kept in m_ampName, and a tap opens
// the amp sheet.
QWidget* LiveSetupScreen::buildAmpSelector(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    auto* box = new SelectorBox(setupCard(QuilloNodeId::amplifier).accent, holder, [this] { openAmpSheet(); });
    box->tag->setText(QStringLiteral("AMP"));
    m_ampSelector = box;
    m_ampName = box->name;
    column->addWidget(box);
    auto* note = plainLabel(QStringLiteral("Troca na hora, sem corte. MINHA BIBLIOTECA: NAM importados e testados no motor."),
                            QStringLiteral("color: #9AA3B2; font-size: 12px;"), holder);
    note->setWordWrap(true);
    column->addWidget(note);
    return holder;
}

QWidget* LiveSetupScreen::buildCabinetSelector(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Previous and next step the IR by -1 and +1 through ModelChoiceController, while the box
    // opens the full cabinet sheet; refresh() enables and disables all three together.
    m_cabinetPrev = stepButton(QuilloIcon::chevronLeft, QStringLiteral("IR anterior"), holder);
    auto* box = new SelectorBox(setupCard(QuilloNodeId::cabinet).accent, holder, [this] { openCabinetSheet(); });
    m_cabinetNext = stepButton(QuilloIcon::chevronRight, QStringLiteral("Próxima IR"), holder);
    m_cabinetBox = box;
    m_cabinetTag = box->tag;
    m_cabinetName = box->name;
    row->addWidget(m_cabinetPrev);
    row->addWidget(box, 1);
    row->addWidget(m_cabinetNext);
    column->addLayout(row);
    connect(m_cabinetPrev, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_models->stepCabinetIr(-1); }));
    connect(m_cabinetNext, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_models->stepCabinetIr(+1); }));
    m_cabinetHint = plainLabel({}, QStringLiteral("color: #9AA3B2; font-size: 12px;"), holder);
    m_cabinetHint->setWordWrap(true);
    column->addWidget(m_cabinetHint);
    return holder;
}

void LiveSetupScreen::openAmpSheet()
{
    // The sheet appears only after the NAM library finishes loading, and the pick arrives later
    // still, so each step checks through a QPointer that the screen still exists.
    QPointer<LiveSetupScreen> alive(this);
    m_models->loadLibraryNams([alive](QList<LibraryNamEntry> library) {
        if (!alive) return;
        const QuilloPresetValues& v = alive->m_controller->values();
        showSetupAmpSheet(alive, v.namModel, v.namUserId, library, [alive](SetupAmpPick pick) {
            if (!alive) return;
            runGuarded(kPrefix, [&] {
                // A pick is either a built-in model id or a library entry's id string, and each
                // goes to its own selector.
                if (const auto* model = std::get_if<QuilloNamModelId>(&pick)) alive->m_models->selectNamModel(*model);
                else alive->m_models->selectLibraryNam(std::get<QString>(pick));
            });
        });
    });
}

void LiveSetupScreen::openCabinetSheet()
{
    QPointer<LiveSetupScreen> alive(this);
    // Library IRs are reloaded first, so the sheet lists current files along with the catalogue
    // and the current IR.
    m_models->refreshLibraryIrs([alive] {
        if (!alive) return;
        showSetupCabinetSheet(alive, alive->m_models->cabinetIrId(), alive->m_models->catalogue(),
                              alive->m_models->libraryIrs(), [alive](QString id) {
                                  if (alive) runGuarded(kPrefix, [&] { alive->m_models->selectCabinetIr(id); });
                              });
    });
}

void LiveSetupScreen::openMyPresets()
{
    QPointer<LiveSetupScreen> alive(this);
    // The load and remove callbacks are checked the same way, since the sheet can outlive the
    // screen.
    showSetupUserPresetSheet(
        this, m_actions->userPresets(),
        [alive](SetupUserPreset preset) {
            if (alive) runGuarded(kPrefix, [&] { alive->m_actions->load(preset); });
        },
        [alive](SetupUserPreset preset) {
            if (alive) runGuarded(kPrefix, [&] { alive->m_actions->remove(preset); });
        });
}

LiveSetupScreen::~LiveSetupScreen()
{
    // If the effect page tracked by m_effectPage is still alive, it is deleted with the screen,
    // including a page handed to pushPage and shown elsewhere. When the page is already gone the
    // pointer is null and delete does nothing.
    delete m_effectPage.data();
}

void LiveSetupScreen::openEffectMatch()
{
    QPointer<LiveSetupScreen> alive(this);
    // The page never outlives the screen (see the destructor); the checks are for a host kept elsewhere.
    const auto screen = [alive]() -> LiveSetupScreen& {
        // The accessors throw instead of handing out a reference once the screen is gone.
        if (!alive) throw std::runtime_error("o editor foi fechado");
        return *alive;
    };
    // The host gives the effect page live access to this screen's preset values and engine through
    // those accessors.
    auto host = std::make_unique<SetupEffectHost>([screen]() -> QuilloPresetValues& { return screen().m_controller->values(); },
                                                  [screen]() -> QuilloEngineBridge& { return screen().m_controller->engine(); });
    std::shared_ptr<QuilloCabinetIrManager> cabinets = m_args.cabinetIrs;
    // Without a supplied IR manager, a new one is built on the shared preferences and asset
    // bundle.
    if (!cabinets) cabinets = std::make_shared<QuilloCabinetIrManager>(PreferencesStore::shared(), AssetBundle::shared());
    auto* page = new EffectMatchScreen(m_controller->engine(), std::move(cabinets), std::move(host));
    m_effectPage = page;
    const auto onClosed = [alive] {
        if (alive) alive->refresh();  // the cards show what the page applied
    };
    // Its close button deletes the page; whoever shows it sees it go.
    connect(page, &EffectMatchScreen::closeRequested, page, [page] { page->deleteLater(); });
    // With pushPage, the host shows the page and receives onClosed. Otherwise the page is laid
    // over this screen at its current size, and refresh() runs when the page is destroyed.
    if (m_args.pushPage) {
        m_args.pushPage(page, onClosed);
        return;
    }
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();
    // destroyed fires when the deleteLater queued by the page's close request runs.
    connect(page, &QObject::destroyed, this, [onClosed] { runGuarded(kPrefix, onClosed); });
}

void LiveSetupScreen::askSave()
{
    // askText returns an empty optional on cancel, and then nothing is saved.
    const auto name = askText(this, {QStringLiteral("SALVAR PRESET"), QStringLiteral("Nome do preset (ex.: Meu Clean)"), {},
                                     QStringLiteral("SALVAR"), QStringLiteral("CANCELAR"), {}});
    if (name) m_actions->saveAs(*name);
}

}  // namespace quillo::app
