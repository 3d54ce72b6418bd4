/*
 * Builds the RACK 80 sheet as one column: title with an on/off switch, the mute tile, a flow of
 * preset tiles, the mix slider, a tempo row with minus, plus and TAP, a note, the glide tile and a
 * clear button. Every control forwards its gesture to a Rack80SheetController created as the
 * sheet's QObject child. The controller writes Rack80State and the bridge, then emits rebuild,
 * which runs refresh() to redraw every control from that shared state. Tile widths are recomputed
 * from the window width on each resize.
 */
#include "features/live_screen/rack80/rack80_sheet.h"

#include "design_system/bottom_sheet.h"
#include "design_system/flow_layout.h"
#include "design_system/number_format.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_icons.h"
#include "design_system/quillo_switch.h"
#include "design_system/quillo_theme.h"
#include "design_system/slider_wheel_guard.h"
#include "features/presets/rack80_state.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app {
namespace {

const QColor kAmber(0xFFE8B04Au);
const QColor kGrey(0xFF9AA3B2u);
constexpr const char* kPrefix = "QUILLO FFI:";
constexpr int kMixSteps = 40;  // 0.0 to 2.0, 0.05 apart

// Both %1 markers take the same colour, so text and border match; the pressed tint stays amber
// whatever colour is passed.
QString outlined(const QColor& colour)
{
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                          " border-radius: 10px; padding: 10px 18px; font-size: 14px; font-weight: 700; }"
                          "QPushButton:pressed { background: rgba(232, 176, 74, 40); }")
        .arg(colour.name());
}

}  // namespace

// --- One preset tile ------------------------------------------------------------

Rack80PresetTile::Rack80PresetTile(int index, QWidget* parent) : QFrame(parent), m_index(index)
{
    // The name is unique per index, and setSelected uses it to scope its style sheet to this frame
    // alone.
    setObjectName(QStringLiteral("rack80Tile%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    // The index must lie inside kRack80Presets. The title counts from 1, so index 0 reads "1. "
    // followed by the preset's name.
    const Rack80Preset& preset = kRack80Presets[static_cast<std::size_t>(index)];
    m_title = plainLabel(QString::number(index + 1) + QStringLiteral(". ") + QString::fromUtf8(preset.name), {}, this);
    m_title->setWordWrap(true);
    m_description = plainLabel(QString::fromUtf8(preset.description),
                          QStringLiteral("color: #9AA3B2; font-size: 12px;"), this);
    m_description->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_description);
    column->addStretch(1);
    // Tiles start unselected; the sheet's refresh() marks the current preset.
    setSelected(false);
}

void Rack80PresetTile::setSelected(bool selected)
{
    m_selected = selected;
    // The #name selector matters because QLabel derives from QFrame. A bare QFrame rule would also
    // give the title and description labels this border and background.
    setStyleSheet(selected ? QStringLiteral("QFrame#%1 { background: rgba(232, 176, 74, 38); border: 2px solid #E8B04A;"
                                            " border-radius: 12px; }")
                                 .arg(objectName())
                           : QStringLiteral("QFrame#%1 { background: #1B2029; border: 1px solid #2A3140;"
                                            " border-radius: 12px; }")
                                 .arg(objectName()));
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 700;")
                               .arg(selected ? kAmber.name() : QStringLiteral("#F5F6F8")));
}

void Rack80PresetTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts as a tap only with the left button and inside the tile, so pressing and
    // then dragging off cancels it. Every other release goes to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped(m_index);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// --- The sheet -----------------------------------------------------------------

int Rack80Sheet::tileWidthFor(int screenWidth)
{
    // Below 500 px, two tiles share a row: a 400 px screen gives (400 - 44) / 2 = 178 px. Wider
    // screens always get the fixed 210.
    return screenWidth < kNarrowScreen ? (screenWidth - 44) / 2 : kTileWidth;
}

// The controller is a QObject child of the sheet, so Qt deletes it together with the sheet.
Rack80Sheet::Rack80Sheet(Rack80SheetController::BridgeGetter bridge, std::function<void()> onChanged, TapClock clock,
                         QWidget* parent)
    : QWidget(parent),
      m_controller(new Rack80SheetController(std::move(bridge), std::move(onChanged), std::move(clock), this))
{
    setObjectName(QStringLiteral("rack80Sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(12);

    // 1. Title, state and the on/off switch.
    auto* title = new QHBoxLayout;
    title->setSpacing(12);
    title->addWidget(plainLabel(QStringLiteral("RACK 80"),
                           QStringLiteral("color: #F5F6F8; font-size: 20px; font-weight: 700;"), this));
    // refresh() fills in this label's text and colour.
    m_state = plainLabel({}, {}, this);
    title->addWidget(m_state);
    title->addStretch(1);
    m_onSwitch = new QuilloSwitch(kAmber, this);
    title->addWidget(m_onSwitch);
    column->addLayout(title);

    // 2. Muting the chain's own delay, chorus and reverb.
    m_mute = new QuilloSwitchTile(
        QStringLiteral("Desligar delay, chorus e reverb da QUILLO enquanto o Rack 80 estiver ligado"),
        QStringLiteral("Para comparar so o Rack 80. Desligando a chave, volta tudo como estava no preset."), kAmber,
        this);
    column->addWidget(m_mute);

    // 3. The presets.
    column->addWidget(plainLabel(QStringLiteral("PRESETS"),
                            QStringLiteral("color: #9AA3B2; font-size: 13px; font-weight: 700;"), this));
    auto* tileArea = new QWidget(this);
    // Tiles wrap into as many columns as fit, 12 px apart both ways; sizeTiles() fixes their
    // widths.
    auto* flow = new FlowLayout(tileArea, 12, 12);
    for (int i = 0; i < Rack80State::kPresetCount; ++i) {
        auto* tile = new Rack80PresetTile(i, tileArea);
        flow->addWidget(tile);
        m_tiles.append(tile);
        // Each tile emits its own index, so one lambda serves all of them.
        connect(tile, &Rack80PresetTile::tapped, this,
                guarded(kPrefix, [this](int index) { m_controller->setPreset(index); }));
    }
    column->addWidget(tileArea);

    // 4. Mix.
    auto* mixRow = new QHBoxLayout;
    mixRow->setSpacing(12);
    mixRow->addWidget(plainLabel(QStringLiteral("ADJUST (MIX)"),
                            QStringLiteral("color: #F5F6F8; font-size: 14px; font-weight: 700;"), this));
    guardSliderWheels();  // a wheel over it unclicked scrolls the page instead
    m_mixSlider = new QSlider(Qt::Horizontal, this);
    // The slider works in integer steps. The handler below and refresh() convert between steps and
    // mix with kMaxMix / kMixSteps.
    m_mixSlider->setRange(0, kMixSteps);
    m_mixSlider->setFocusPolicy(Qt::ClickFocus);
    m_mixSlider->setMinimumHeight(28);
    m_mixSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: #2A3140; border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: #E8B04A; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: #E8B04A; width: 18px; height: 18px; margin: -7px 0;"
        " border-radius: 9px; }"));
    mixRow->addWidget(m_mixSlider, 1);
    // refresh() fills this label with the mix as a percentage.
    m_mixValue = plainLabel({}, QStringLiteral("color: #F5F6F8; font-size: 14px;"), this);
    m_mixValue->setMinimumWidth(48);
    m_mixValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mixRow->addWidget(m_mixValue);
    column->addLayout(mixRow);

    // 5. Tempo.
    auto* tempoRow = new QHBoxLayout;
    tempoRow->setSpacing(10);
    tempoRow->addWidget(plainLabel(QStringLiteral("TEMPO"),
                              QStringLiteral("color: #F5F6F8; font-size: 14px; font-weight: 700;"), this));
    m_minus = makeRoundIconButton(QuilloIcon::minus, this);
    m_minus->setObjectName(QStringLiteral("rack80Minus"));
    tempoRow->addWidget(m_minus);
    m_bpm = plainLabel({}, QStringLiteral("color: #F5F6F8; font-size: 16px; font-weight: 700;"), this);
    m_bpm->setAlignment(Qt::AlignCenter);
    m_bpm->setMinimumWidth(84);
    tempoRow->addWidget(m_bpm);
    m_plus = makeRoundIconButton(QuilloIcon::plus, this);
    m_plus->setObjectName(QStringLiteral("rack80Plus"));
    tempoRow->addWidget(m_plus);
    tempoRow->addStretch(1);
    m_tap = new QPushButton(QStringLiteral("TAP"), this);
    m_tap->setFocusPolicy(Qt::NoFocus);
    m_tap->setStyleSheet(outlined(kAmber));
    tempoRow->addWidget(m_tap);
    column->addLayout(tempoRow);

    // 6. Which presets follow the tempo.
    auto* note = plainLabel(QStringLiteral("O tempo vale para os presets em batidas: Dotted 8ths, Tape Echo, Duck Lead, "
                                      "Ping-Pong e Ambient Hall."),
                       QStringLiteral("color: #9AA3B2; font-size: 12px;"), this);
    note->setWordWrap(true);
    column->addWidget(note);

    // 7. Glide.
    m_glide = new QuilloSwitchTile(
        QStringLiteral("Glide ao mudar o tempo (como o rack original)"),
        QStringLiteral("Ligado: o pitch das repeticoes desliza ao mudar o BPM. Desligado: troca sem \"piuuu\"."),
        kAmber, this);
    column->addWidget(m_glide);

    // 8. Clear the repeats.
    m_clear = new QPushButton(QStringLiteral("LIMPAR REPETICOES"), this);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setStyleSheet(outlined(QColor(0xFFF5F6F8u)));
    column->addWidget(m_clear);

    connect(m_onSwitch, &QuilloSwitch::clicked, this, guarded(kPrefix, [this](bool on) { m_controller->setOn(on); }));
    connect(m_mute, &QuilloSwitchTile::clicked, this,
            guarded(kPrefix, [this](bool mute) { m_controller->setMute(mute); }));
    // valueChanged fires at each step while dragging, so the mix reaches the controller at once.
    // With a maximum of 2.0 over 40 steps, step 10 becomes 0.5.
    connect(m_mixSlider, &QSlider::valueChanged, this,
            guarded(kPrefix, [this](int step) { m_controller->setMix(step * (Rack80State::kMaxMix / kMixSteps)); }));
    connect(m_minus, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->stepBpm(-1); }));
    connect(m_plus, &QToolButton::clicked, this, guarded(kPrefix, [this] { m_controller->stepBpm(+1); }));
    connect(m_tap, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->tap(); }));
    connect(m_glide, &QuilloSwitchTile::clicked, this,
            guarded(kPrefix, [this](bool glide) { m_controller->setGlide(glide); }));
    connect(m_clear, &QPushButton::clicked, this, guarded(kPrefix, [this] { m_controller->clearRepeats(); }));
    // Each controller change emits rebuild, which redraws the whole sheet from Rack80State.
    connect(m_controller, &Rack80SheetController::rebuild, this, &Rack80Sheet::refresh);

    // Draws the state as it stands when the sheet opens, including which tile is selected.
    refresh();
}

// Reads only Rack80State and writes only widgets, so it can run any number of times.
void Rack80Sheet::refresh()
{
    {
        // The switch is blocked so that setting it from state cannot feed a click back into the
        // controller.
        const QSignalBlocker blockSwitch(m_onSwitch);
        m_onSwitch->setChecked(Rack80State::on);
    }
    m_state->setText(Rack80State::on ? QStringLiteral("LIGADO") : QStringLiteral("DESLIGADO"));
    m_state->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 700;")
                               .arg((Rack80State::on ? kAmber : kGrey).name()));
    m_mute->setChecked(Rack80State::muteQuilloFx);
    m_glide->setChecked(Rack80State::glide);
    // When Rack80State::preset is a valid index, exactly one tile is selected, because the tiles
    // carry indices 0 to kPresetCount - 1. Otherwise no tile is selected.
    for (Rack80PresetTile* tile : m_tiles) tile->setSelected(tile->index() == Rack80State::preset);
    {
        // Without the blocker, setValue would emit valueChanged, call setMix with the rounded step
        // and re-enter refresh through rebuild. A mix of 0.52 would then be snapped to 0.5.
        const QSignalBlocker blockSlider(m_mixSlider);
        // lround picks the nearest step: 0.52 / 0.05 = 10.4 gives step 10.
        m_mixSlider->setValue(static_cast<int>(std::lround(Rack80State::mix / (Rack80State::kMaxMix / kMixSteps))));
    }
    m_mixValue->setText(formatPercent(Rack80State::mix));
    m_bpm->setText(formatWhole(Rack80State::bpm) + QStringLiteral(" BPM"));
}

void Rack80Sheet::sizeTiles()
{
    // Uses the top-level window's width, not the sheet's own, so the narrow-screen rule follows
    // the whole window.
    const int screenWidth = window()->width();
    int width = tileWidthFor(screenWidth);
    // Two to a row on a narrow screen even when a scroll bar takes a few pixels.
    if (screenWidth < kNarrowScreen) width = std::min(width, (contentsRect().width() - 32 - 12) / 2);
    // The 32 and 12 remove the sheet's two 16 px side margins and the flow spacing: a 380 px
    // content width gives (380 - 44) / 2 = 168. The floor keeps every tile at least 80 px wide.
    width = std::max(width, 80);
    // Returning on an unchanged width avoids re-fixing every tile and invalidating the layout on
    // each resize.
    if (width == m_tileWidth) return;
    m_tileWidth = width;
    for (Rack80PresetTile* tile : m_tiles) tile->setFixedWidth(width);
    // Invalidating makes the flow re-wrap the tiles at their new fixed width.
    if (layout()) layout()->invalidate();
}

void Rack80Sheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sizeTiles();
}

BottomSheet* showRack80Sheet(QWidget* host, Rack80SheetController::BridgeGetter bridge,
                             std::function<void()> onChanged, TapClock clock)
{
    // The sheet is created without a parent and handed to BottomSheet::open together with the
    // host.
    auto* sheet = new Rack80Sheet(std::move(bridge), std::move(onChanged), std::move(clock));
    BottomSheetOptions options;
    options.maxFraction = 0.95;
    return BottomSheet::open(host, sheet, options);
}

}  // namespace quillo::app
