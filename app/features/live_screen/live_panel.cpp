/*
 * Draws the live screen's current-preset panel and its header row. LivePresetPanel::render reads
 * the selected card and the preamp from the controller. It fills an icon, an elided name and the
 * initials, and sets four LiveRoundButton toggles. fitName then chooses between a wide one-line
 * name and a compact two-line one, based on the room left beside the controls. The guitar chip and
 * MORPH slots start as 1×1 placeholders, which setGuitarChip and setMorphButton swap for the
 * screen's widgets. LiveHeader lays out the top row of buttons and chips, and recolours its LIVE
 * badge from each audio notice.
 */
#include "features/live_screen/live_panel.h"

#include "design_system/elided_label.h"
#include "design_system/number_format.h"
#include "design_system/plain_label.h"
#include "design_system/quillo_brand_mark.h"
#include "design_system/quillo_icons.h"
#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_midi_help_sheet.h"
#include "features/live_screen/live_status_chips.h"
#include "features/presets/rack80_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillo::app {
namespace {

// Takes the colour by value, so the caller's colour is left unchanged.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Blends each channel linearly, alpha included. t 0 gives a and t 1 gives b; for example, black
// and white at t 0.25 give 0.25 in each colour channel.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Builds the 40×40 icon-only button used for songs, song boards and the tuner. It takes no
// keyboard focus.
QToolButton* squareButton(QuilloIcon icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(quilloIcon(icon, QColor::fromRgb(0xC9D1DC), 22));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: #121821; border: 1px solid #222B38; border-radius: 10px; }"
                                    "QToolButton:pressed { background: #1C2533; }"));
    return b;
}

}  // namespace

// Gives "+" followed by the whole boost value, for example "+6" for boostDb 6. When the boost is
// off, it reads OFF whatever the dB value.
QString liveBoostText(const QuilloTamiroPreamp& preamp)
{
    return preamp.boostOn ? QStringLiteral("+") + formatWhole(preamp.boostDb) : QStringLiteral("OFF");
}

// Any antiFeedback above zero reads AUTO; zero or below reads OFF.
QString liveAntiMicText(const QuilloTamiroPreamp& preamp)
{
    return preamp.antiFeedback > 0 ? QStringLiteral("AUTO") : QStringLiteral("OFF");
}

// The object name is the label, and the size is fixed at the size hint. The 150 ms animation
// drives m_blend and repaints on each step.
LiveRoundButton::LiveRoundButton(const QString& label, QColor color, QWidget* parent)
    : QAbstractButton(parent), m_label(label), m_color(color), m_animation(new QVariantAnimation(this))
{
    setObjectName(label);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    m_animation->setDuration(150);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_blend = v.toDouble();
        update();
    });
}

// Value, tooltip and accessible name change on every call, but the colour animates only when
// active flips. A visible button animates from its current m_blend, so a flip in mid-animation
// turns back from where it was. A hidden button jumps straight to 0 or 1.
void LiveRoundButton::setState(const QString& value, bool active, const QString& tooltip)
{
    m_value = value;
    setToolTip(tooltip);
    setAccessibleName(m_label + QLatin1Char(' ') + value);
    if (active != m_active) {
        m_active = active;
        m_animation->stop();
        if (isVisible()) {
            m_animation->setStartValue(m_blend);
            m_animation->setEndValue(active ? 1.0 : 0.0);
            m_animation->start();
        } else {
            m_blend = active ? 1.0 : 0.0;
        }
    }
    update();
}

void LiveRoundButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame grows from 1.5 at blend 0 to 3 at blend 1; at 0.5 it is 2.25. The circle is inset
    // by that width so the wider pen stays inside the widget.
    const double frameWidth = 1.5 + 1.5 * m_blend;
    const QRectF circle = QRectF(rect()).adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
    // The frame fades from a fixed colour toward the button colour. The fill goes from transparent
    // to 22 % of the button colour.
    p.setPen(QPen(mix(QColor::fromRgba(0xFF2A3140), m_color, m_blend), frameWidth));
    p.setBrush(withAlpha(m_color, 0.22 * m_blend));
    p.drawEllipse(circle);
    QFont small = font();
    small.setPixelSize(9);
    small.setBold(true);
    p.setFont(small);
    p.setPen(QColor::fromRgb(0x8A94A6));
    // The small label sits about a fifth of the way down. The value is drawn larger just below the
    // centre, its colour blending from white toward the button colour.
    p.drawText(QRectF(circle.left(), circle.top() + circle.height() * 0.22, circle.width(), 12), Qt::AlignCenter, m_label);
    QFont big = font();
    big.setPixelSize(15);
    big.setWeight(QFont::Black);
    p.setFont(big);
    p.setPen(mix(Qt::white, m_color, m_blend));
    p.drawText(QRectF(circle.left(), circle.center().y() - 6, circle.width(), 22), Qt::AlignCenter, m_value);
}

LivePresetPanel::LivePresetPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("livePresetPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(48, 48);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    m_caption = plainLabel(QStringLiteral("CURRENT PRESET"),
                           QStringLiteral("color: rgba(255,255,255,130); font-size: 10px; font-weight: 700;"), this);
    names->addWidget(m_caption);
    auto* name = new ElidedLabel(this);
    name->setTextFormat(Qt::PlainText);
    m_name = name;
    m_name->setMinimumWidth(60);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_name);
    m_initials = plainLabel({}, {}, this);
    names->addWidget(m_initials);
    row->addLayout(names, 1);

    m_controls = new QHBoxLayout;
    m_controls->setSpacing(10);
    m_guitarChip = new QWidget(this);  // until the screen gives its guitar chip
    m_guitarChip->setFixedSize(1, 1);
    m_controls->addWidget(m_guitarChip);
    m_clean = new LiveRoundButton(QStringLiteral("LIMPO"), QColor::fromRgba(LiveRoundButton::kCleanColor), this);
    m_rack = new LiveRoundButton(QStringLiteral("RACK 80"), QColor::fromRgba(LiveRoundButton::kQuickColor), this);
    m_boost = new LiveRoundButton(QStringLiteral("BOOST"), QColor::fromRgba(LiveRoundButton::kQuickColor), this);
    m_antiMic = new LiveRoundButton(QStringLiteral("ANTI-MIC"), QColor::fromRgba(LiveRoundButton::kQuickColor), this);
    // Left to right the row reads: guitar chip, LIMPO, RACK 80, BOOST, ANTI-MIC, MORPH, then the
    // chevron.
    for (LiveRoundButton* b : {m_clean, m_rack, m_boost, m_antiMic}) m_controls->addWidget(b);
    m_morph = new QWidget(this);  // until the screen gives its MORPH button
    m_morph->setFixedSize(1, 1);
    m_controls->addWidget(m_morph);
    auto* chevron = new QLabel(this);  // decoration only
    chevron->setPixmap(quilloIcon(QuilloIcon::chevronRight, QColor(255, 255, 255, 90), 20).pixmap(20, 20));
    m_controls->addWidget(chevron);
    row->addLayout(m_controls);
    // Styles the name before the first render. The first fitName call always styles, because the
    // name's stylesheet is still empty.
    fitName();
}

namespace {

// Swaps a widget in the controls row. A null widget or the same widget changes nothing. Otherwise
// the new widget takes the old one's parent and place, the old one is deleted, and the slot points
// at the new one, so a later call replaces it in turn.
void replaceIn(QHBoxLayout* layout, QWidget*& slot, QWidget* next)
{
    if (!next || next == slot) return;
    next->setParent(slot->parentWidget());
    layout->replaceWidget(slot, next);
    delete slot;
    slot = next;
}

}  // namespace

void LivePresetPanel::setGuitarChip(QWidget* chip) { replaceIn(m_controls, m_guitarChip, chip); }

void LivePresetPanel::setMorphButton(QWidget* button) { replaceIn(m_controls, m_morph, button); }

void LivePresetPanel::render(const LiveScreenController& controller)
{
    // selectedIndex must lie inside cards(), since at() throws otherwise. The icon is a 48 px
    // rounded square tinted at 18 %, with the card's icon in the middle 26 px (11 + 26 + 11 = 48).
    const LiveCard& card = controller.cards().at(static_cast<std::size_t>(controller.selectedIndex()));
    m_color = card.color;
    QPixmap square(48, 48);
    square.fill(Qt::transparent);
    {
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(card.color, 0.18));
        p.drawRoundedRect(QRectF(0, 0, 48, 48), 12, 12);
        paintQuilloIcon(p, card.icon, QRectF(11, 11, 26, 26), card.color);
    }
    m_icon->setPixmap(square);
    // m_name is always created as an ElidedLabel, so the cast holds.
    static_cast<ElidedLabel*>(m_name)->setFullText(card.name);
    // The name's length decides the compact mode, so the layout is refitted after each name
    // change.
    fitName();
    m_initials->setText(liveInitialsOf(card.name));
    m_initials->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 800;").arg(card.color.name()));

    bool clean = false;
    try {
        clean = controller.cleanBypass();
    } catch (...) {
        // No engine: the start sequence says so; LIMPO shows OFF meanwhile.
    }
    m_clean->setState(clean ? QStringLiteral("ON") : QStringLiteral("OFF"), clean,
                      clean ? QStringLiteral("Som LIMPO ligado (guitarra sem efeitos). Toque para voltar")
                            : QStringLiteral("Tocar com o som limpo da guitarra, sem nenhum efeito"));
    // RACK 80 reads the shared Rack80State::on, not the controller.
    m_rack->setState(Rack80State::on ? QStringLiteral("ON") : QStringLiteral("OFF"), Rack80State::on,
                     QStringLiteral("RACK 80: delays, chorus e reverb estilo rack de estudio"));
    const QuilloTamiroPreamp& preamp = controller.preamp();
    m_boost->setState(liveBoostText(preamp), preamp.boostOn,
                      QStringLiteral("BOOST de solo do violão (o ganho fica no bloco VIOLÃO do EDIT)"));
    m_antiMic->setState(liveAntiMicText(preamp), preamp.antiFeedback > 0,
                        QStringLiteral("ANTI-MICROFONIA automática (acha e corta a microfonia sozinha)"));
    update();
}

void LivePresetPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A new width changes the room left for the name, so the mode is refitted.
    fitName();
}

// Where the name does not fit on one line beside the icon and the controls
// (a narrow window), the icon, the caption and the initials (all on the
// current card too) give way to the name on two lines.
void LivePresetPanel::fitName()
{
    auto* name = static_cast<ElidedLabel*>(m_name);
    QFont wide = font();
    wide.setPixelSize(22);
    wide.setWeight(QFont::ExtraBold);
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    // room is the width minus the 16 + 16 margins, the 48 px icon, two 12 px spacings and the
    // controls' hint. For example, at width 800 with 400 px of controls, room is 296. A name wider
    // than that at 22 px ExtraBold switches to compact.
    const int room = width() - margins.left() - margins.right() - m_icon->width() - 2 * spacing -
                     m_controls->sizeHint().width();
    const bool compact = QFontMetrics(wide).horizontalAdvance(name->text()) > room;
    // Nothing is restyled when the mode is unchanged and a stylesheet is already set.
    if (compact == m_compact && !name->styleSheet().isEmpty()) return;
    m_compact = compact;
    m_icon->setVisible(!compact);
    m_caption->setVisible(!compact);
    m_initials->setVisible(!compact);
    name->setMaximumLines(compact ? 2 : 1);
    name->setStyleSheet(compact ? QStringLiteral("color: white; font-size: 18px; font-weight: 800;")
                                : QStringLiteral("color: white; font-size: 22px; font-weight: 800;"));
}

void LivePresetPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A horizontal gradient runs from the card colour at 22 % on the left to a fixed dark colour
    // on the right. The border uses the card colour at 45 %.
    QLinearGradient fill(rect().topLeft(), rect().topRight());
    fill.setColorAt(0, withAlpha(m_color, 0.22));
    fill.setColorAt(1, QColor::fromRgba(0xFF121720));
    p.setBrush(fill);
    p.setPen(QPen(withAlpha(m_color, 0.45), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
}

void LiveHeader::setMidiInputs(const QStringList& names)
{
    // liveMidiChipLook derives the text, tooltip and colours from the input names. The colours are
    // written as HexArgb so their alpha is kept.
    const LiveMidiChipLook look = liveMidiChipLook(names);
    m_midi->setText(look.text);
    m_midi->setToolTip(look.toolTip);
    m_midi->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 6px;"
                                         " background: transparent; font-weight: 800; font-size: 11px; padding: 5px 9px; }")
                              .arg(look.textColor.name(QColor::HexArgb), look.frameColor.name(QColor::HexArgb)));
}

LiveHeader::LiveHeader(std::function<QuilloEngineBridge&()> bridge, std::function<double()> outputPeak, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("liveHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_songPlayback = squareButton(QuilloIcon::musicLibrary, QStringLiteral("Músicas"), this);
    row->addWidget(m_songPlayback);
    m_midi = new QPushButton(QStringLiteral("MIDI"), this);
    m_midi->setObjectName(QStringLiteral("liveMidiChip"));
    m_midi->setFocusPolicy(Qt::NoFocus);
    m_midi->setCursor(Qt::PointingHandCursor);
    // An empty list styles the chip before any MIDI input is known.
    setMidiInputs({});
    row->addWidget(m_midi);
    m_latency = new LatencyChip(std::move(bridge), this);
    row->addWidget(m_latency);
    m_songBoards = squareButton(QuilloIcon::bookmarks, QStringLiteral("Song boards"), this);
    row->addWidget(m_songBoards);
    auto* title = new QWidget(this);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_brand = new QuilloBrandMark(30, title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_brand);
    titleRow->addStretch(1);
    // The brand mark takes the row's stretch and sits centred between the left and right groups.
    row->addWidget(title, 1);
    m_tuner = squareButton(QuilloIcon::tuningSliders, QStringLiteral("Afinador"), this);
    row->addWidget(m_tuner);
    m_level = new OutputLevelChip(std::move(outputPeak), this);
    row->addWidget(m_level);
    m_badge = new QFrame(this);
    m_badge->setObjectName(QStringLiteral("liveBadge"));
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 4, 12, 4);
    badgeRow->setSpacing(6);
    m_dot = plainLabel(QStringLiteral("●"), {}, m_badge);
    badgeRow->addWidget(m_dot);
    m_live = plainLabel(QStringLiteral("LIVE"), {}, m_badge);
    badgeRow->addWidget(m_live);
    row->addWidget(m_badge);
    // A default notice styles the badge before the first real audio state arrives.
    setAudioNotice({});
}

QColor liveAudioColor(LiveAudioNotice::State state)
{
    // live and dropping each get their own colour. down, off, and any value outside the switch
    // share the colour returned after it.
    switch (state) {
    case LiveAudioNotice::State::live: return QColor::fromRgb(0x2BD991);
    case LiveAudioNotice::State::dropping: return QColor::fromRgb(0xFFB020);
    case LiveAudioNotice::State::down:
    case LiveAudioNotice::State::off: break;
    }
    return QColor::fromRgb(0xFF4D4D);
}

void LiveHeader::setAudioNotice(const LiveAudioNotice& notice)
{
    using State = LiveAudioNotice::State;
    const QColor color = liveAudioColor(notice.state);
    // The colour is written once as "r,g,b" and reused, once with alpha 110 for the frame and once
    // opaque for the text. The frame is thus a translucent version of the label colour.
    m_badge->setStyleSheet(QStringLiteral("QFrame#liveBadge { border: 1px solid rgba(%1,110); border-radius: 10px; }"
                                          " QLabel { color: rgb(%1); font-weight: 800; border: none; }")
                               .arg(QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue())));
    // The dot is filled only while live; every other state shows it hollow.
    m_dot->setText(notice.state == State::live ? QStringLiteral("●") : QStringLiteral("○"));
    m_live->setText(notice.badge);
    m_badge->setToolTip(notice.toolTip);
    // The level chip is marked off only for State::off, not for down or dropping.
    m_level->setAudioOff(notice.state == State::off);
}

}  // namespace quillo::app
