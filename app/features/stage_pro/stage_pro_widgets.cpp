/*
 * Builds the widgets the stage page is made of. MeterRow and BeatDots hold no values of their own:
 * each paint calls the callbacks they were given, so a caller only has to call update() to show
 * new data. DbSlider and HzSlider turn integer slider steps into dB or Hz through their range
 * helpers and emit edited only when the user moves them; setValue changes the position and readout
 * without emitting. The free functions return parentless cards, notes, warnings, key/value rows,
 * dropdowns and chips for the caller to place in a layout.
 */
#include "features/stage_pro/stage_pro_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillo::app::stagepro {
namespace {

// The meter row is split into a fixed label column, a bar that takes what is left, and a fixed
// readout column.
constexpr int kMeterLabelWidth = 76;
constexpr int kMeterReadoutWidth = 104;
constexpr int kSliderLabelWidth = 196;
constexpr int kSliderReadoutWidth = 76;

const QString kSliderStyle = QStringLiteral(
    "QSlider::groove:horizontal { height: 4px; background: #2A3140; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #FF6A2B; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: white; width: 14px; margin: -6px 0; border-radius: 7px; }");

QLabel* sliderLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text, so a label holding '<' or '&' shows those characters instead of being read as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFixedWidth(kSliderLabelWidth);
    l->setStyleSheet(QStringLiteral("color: #C9CED8; font-size: 13px;"));
    return l;
}

QLabel* sliderReadout(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFixedWidth(kSliderReadoutWidth);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: 600;"));
    return l;
}

QSlider* makeSlider(int steps, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, steps);
    s->setStyleSheet(kSliderStyle);
    s->setMinimumWidth(120);
    return s;
}

}  // namespace

MeterRow::MeterRow(QString label, std::function<Reading()> source, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_source(std::move(source))
{
    setMinimumHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void MeterRow::paintEvent(QPaintEvent*)
{
    // A missing source paints the default Reading rather than failing.
    const Reading r = m_source ? m_source() : Reading{};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QRect labelBox(0, 0, kMeterLabelWidth, height());
    p.setPen(QColor(0xFFC9CED8u));
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, m_label);

    const int barLeft = kMeterLabelWidth;
    // The bar never drops below 10 px. At a width of 400 it gets 400 - 76 - 104 = 220 px.
    const int barWidth = std::max(10, width() - kMeterLabelWidth - kMeterReadoutWidth);
    // Centred vertically and 10 px tall, whatever the row's height.
    const QRectF bar(barLeft, height() / 2.0 - 5.0, barWidth, 10.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF1A1F29u));
    p.drawRoundedRect(bar, 3, 3);
    // The fill is the level's position times the bar width, and a zero-width fill is not drawn.
    // The colour is amber when meterIsHot says so, otherwise green.
    const double filled = meterPosition(r.level) * bar.width();
    if (filled > 0.0) {
        p.setBrush(meterIsHot(r.level) ? kAmber : kGreen);
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), filled, bar.height()), 3, 3);
    }
    // Clamped so the 2 px marker stays inside the bar: a position of 0 gives -2, which becomes 0,
    // and a position of 1 gives width - 2.
    const double markerLeft = std::clamp(meterPosition(r.hold) * bar.width() - 2.0, 0.0, bar.width() - 2.0);
    // The hold marker is drawn only above kSilentLevel, so a silent input shows no marker at the
    // left edge.
    if (r.hold > kSilentLevel) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(bar.left() + markerLeft, bar.top() - 1.0, 2.0, bar.height() + 2.0));
    }

    const QRect readoutBox(barLeft + barWidth, 0, kMeterReadoutWidth, height());
    // The font is changed only after the label is drawn, so only the readout turns bold red when
    // the limiter is active.
    if (r.limiter) {
        font.setBold(true);
        p.setFont(font);
        p.setPen(kRed);
    } else {
        p.setPen(Qt::white);
    }
    p.drawText(readoutBox, Qt::AlignLeft | Qt::AlignVCenter, meterReadout(r.level, r.limiter));
}

BeatDots::BeatDots(std::function<int()> beats, std::function<std::optional<int>()> lit, QWidget* parent)
    : QWidget(parent), m_beats(std::move(beats)), m_lit(std::move(lit))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size is fixed to room for the most dots the painter draws: 12 dots 16 px apart make 192
    // × 24.
    setFixedSize(sizeHint());
}

QSize BeatDots::sizeHint() const { return {12 * 16, 24}; }

void BeatDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Clamped to 0..12 so the dots never run past the fixed width. A negative count draws nothing.
    const int beats = std::clamp(m_beats(), 0, 12);
    const std::optional<int> lit = m_lit();
    for (int b = 0; b < beats; ++b) {
        QColor c = kUnlitDot;
        // Only the dot whose index equals the lit value is coloured: the first beat gets kPrimary
        // and any other beat kSecondary. A lit index outside the range lights no dot.
        if (lit && *lit == b) c = b == 0 ? kPrimary : kSecondary;
        p.setBrush(c);
        // Dot b starts at x = 2 + 16b. Dot 11, for example, spans 178..190, inside the 192 px
        // width.
        p.drawEllipse(QRectF(2 + b * 16, height() / 2.0 - 6, 12, 12));
    }
}

DbSlider::DbSlider(const QString& label, DbRange range, QWidget* parent) : QWidget(parent), m_range(range)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sliderLabel(label, this));
    m_slider = makeSlider(dbSteps(range), this);
    row->addWidget(m_slider, 1);
    m_readout = sliderReadout(this);
    row->addWidget(m_readout);
    // Runs only for user moves. setValue blocks the slider's signals, so a programmatic change
    // neither rewrites the readout nor emits edited.
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        if (m_slider->signalsBlocked()) return;
        const double value = dbValueAt(m_range, step);
        m_readout->setText(dbReadout(m_range, value));
        emit edited(value);
    });
}

void DbSlider::setValue(double db)
{
    const QSignalBlocker block(m_slider);
    // The readout shows the exact dB passed in, not the value the step rounds to.
    m_slider->setValue(dbStepOf(m_range, db));
    m_readout->setText(dbReadout(m_range, db));
}

QString DbSlider::readout() const { return m_readout->text(); }

HzSlider::HzSlider(const QString& label, HzRange range, QWidget* parent) : QWidget(parent), m_range(range)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sliderLabel(label, this));
    m_slider = makeSlider(kSteps, this);
    row->addWidget(m_slider, 1);
    m_readout = sliderReadout(this);
    row->addWidget(m_readout);
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        // The step is turned into a fraction from 0 to 1 of kSteps before hzValueAt maps it into
        // the range.
        const double value = hzValueAt(m_range, static_cast<double>(step) / kSteps);
        m_value = value;
        m_readout->setText(hzReadout(m_range, value));
        emit edited(value);
    });
}

void HzSlider::setValue(double hz)
{
    // m_value keeps the exact Hz passed in. A later user move replaces it with the value of the
    // step.
    m_value = hz;
    const QSignalBlocker block(m_slider);
    // The position is rounded to the nearest step: a position of 0.25 lands on step round(0.25 ×
    // kSteps).
    m_slider->setValue(static_cast<int>(std::lround(hzPosition(m_range, hz) * kSteps)));
    m_readout->setText(hzReadout(m_range, hz));
}

QString HzSlider::readout() const { return m_readout->text(); }

// Returns the frame, its column layout and its title label. The caller adds its rows to the column
// and owns the parentless frame until it places it in a layout.
Card makeCard(const QString& title, std::optional<QColor> side, QWidget* titleButton)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("stageCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Without a side colour the left border uses the card background's neutral grey.
    const QColor bar = side.value_or(QColor(0xFF2A3140u));
    // The style is scoped to the object name, so it does not spread to QFrames placed inside the
    // card.
    frame->setStyleSheet(QStringLiteral("QFrame#stageCard { background: #141922; border-radius: 12px; "
                                        "border-left: 4px solid %1; }")
                             .arg(bar.name()));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* name = new QLabel(title.toUpper(), frame);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("color: white; font-weight: 800; font-size: 14px; letter-spacing: 0.5px;"));
    head->addWidget(name, 1);
    // An optional title button sits at the top right, so a wrapped title grows downward beside it.
    if (titleButton) head->addWidget(titleButton, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(head);
    return {frame, column, name};
}

QLabel* makeNote(const QString& text)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #9AA3B2; font-size: 13px;"));
    return l;
}

QWidget* makeWarning(const QString& text)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(QStringLiteral("⚠"), w);
    icon->setStyleSheet(QStringLiteral("color: #FFC53D; font-size: 14px;"));
    // The icon is aligned to the top so it stays beside the first line when the text wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* l = new QLabel(text, w);
    // The object name lets the warning label be found with findChild.
    l->setObjectName(QStringLiteral("stageWarning"));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #FFC53D; font-size: 13px;"));
    row->addWidget(l, 1);
    return w;
}

QWidget* makeKeyValue(const QString& label, const QString& value)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* key = new QLabel(label + QStringLiteral(": "), w);
    key->setTextFormat(Qt::PlainText);
    key->setStyleSheet(QStringLiteral("color: #8C94A3; font-size: 13px;"));
    auto* shown = new QLabel(value, w);
    // The value label is named so it can be looked up, and it wraps so a long value stays inside
    // the card.
    shown->setObjectName(QStringLiteral("stageValue"));
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    row->addWidget(key, 0, Qt::AlignTop);
    row->addWidget(shown, 1);
    return w;
}

QWidget* makeDropdown(const QString& label, const QStringList& options, int current, QComboBox** combo)
{
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* name = new QLabel(label, w);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: #8C94A3; font-size: 11px;"));
    column->addWidget(name);
    auto* box = new QComboBox(w);
    box->addItems(options);
    // The index is set before the caller can connect to the combo box, so this initial choice
    // emits nothing the caller sees.
    box->setCurrentIndex(current);
    box->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(box);
    // The combo output is optional. A null pointer just skips handing the box back.
    if (combo) *combo = box;
    return w;
}

QAbstractButton* makeChip(const QString& text, bool checked)
{
    auto* chip = new QPushButton(text);
    chip->setCheckable(true);
    chip->setChecked(checked);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { color: #C9CED8; background: #1F242F; border: 1px solid #2A3140; border-radius: 14px; "
        "padding: 4px 12px; font-size: 12px; }"
        "QPushButton:checked { color: black; background: #FF6A2B; border-color: #FF6A2B; font-weight: 700; }"));
    // The style sheet's padding and the bold checked face are not in the size
    // hint: without this a crowded row cuts the text.
    QFont bold = chip->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    // 30 px covers the 12 px padding on each side plus the 1 px borders, measured with the wider
    // bold face so the text fits whether the chip is checked or not.
    chip->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(text) + 30);
    return chip;
}

}  // namespace quillo::app::stagepro
