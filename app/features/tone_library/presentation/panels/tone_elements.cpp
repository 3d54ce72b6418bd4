/*
 * Provides the styled building blocks the library panels share. Factory functions return parented
 * labels, elided labels, icon labels and chip frames, and toneWrappedLines fits text into a
 * limited number of lines. ToneStatusPill and ToneKindBadge paint themselves, and each size hint
 * is built from the same paddings, icon size and font as its paint code, so a layout change must
 * touch both. Compatibility, file kind and finding severity map to text, colour and icon through
 * static switch functions. Each colour keeps the single meaning given to it in tone_colors.
 * ToneSectionTitle, ToneKeyValue, ToneFindingTile and ToneBanner are small layouts of these
 * labels.
 */
#include "features/tone_library/presentation/panels/tone_elements.h"

#include "design_system/elided_label.h"
#include "features/tone_library/presentation/panels/tone_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Plain text in the given pixel size, weight and colour.
void toneLabelStyle(QLabel* label, int pixelSize, int weight, const QColor& color)
{
    // Plain text format keeps markup in file names or messages from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

QLabel* toneLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    toneLabelStyle(label, pixelSize, weight, color);
    return label;
}

// Returns an ElidedLabel limited to the given number of lines and elide mode.
ElidedLabel* toneElidedLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent,
                             int lines, Qt::TextElideMode mode)
{
    auto* label = new ElidedLabel(parent);
    toneLabelStyle(label, pixelSize, weight, color);
    label->setMaximumLines(lines);
    label->setElideMode(mode);
    // The Ignored horizontal policy lets the layout give the label less width than its full text
    // needs.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setHeightFromText(true);
    label->setFullText(text);
    return label;
}

QLabel* toneIconLabel(ToneIcon icon, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(toneIconPixmap(icon, color, size));
    // The fixed size matches the pixmap, so rows stay aligned whatever the layout offers.
    label->setFixedSize(size, size);
    return label;
}

QFrame* toneChipFrame(const QColor& color, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    // The object name scopes the stylesheet to this frame through QFrame#chip, so child widgets
    // don't inherit the border.
    frame->setObjectName(QStringLiteral("chip"));
    frame->setStyleSheet(QStringLiteral("QFrame#chip { border: 1px solid %1; border-radius: 12px; background: %2; }")
                             .arg(tone_colors::withOpacity(color, 0.6).name(QColor::HexArgb),
                                  tone_colors::withOpacity(color, 0.12).name(QColor::HexArgb)));
    return frame;
}

QStringList toneWrappedLines(const QString& text, const QFont& font, int width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Same layout loop as the A/B panel's. The line at index lines - 1 takes all the remaining
    // text, elided on the right, so lines = 1 elides the whole text onto one line. A lines value
    // of 0 or less gives an empty list.
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.size() == lines - 1) {
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

// ---- status pill

ToneStatusPill::ToneStatusPill(ToneCompatibility compatibility, bool compact, QWidget* parent)
    : QWidget(parent), m_compatibility(compatibility), m_compact(compact)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString ToneStatusPill::textOf(ToneCompatibility compatibility)
{
    switch (compatibility) {
    case ToneCompatibility::compatible: return QStringLiteral("Compatível");
    case ToneCompatibility::compatibleWithLimits: return QStringLiteral("Compatível com limitações");
    case ToneCompatibility::notVerified: return QStringLiteral("Não foi possível verificar");
    case ToneCompatibility::incompatible: return QStringLiteral("Incompatível");
    }
    // The fallback only covers a value outside the four enumerators.
    return {};
}

QColor ToneStatusPill::colorOf(ToneCompatibility compatibility)
{
    switch (compatibility) {
    case ToneCompatibility::compatible: return tone_colors::green();
    case ToneCompatibility::compatibleWithLimits: return tone_colors::amber();
    case ToneCompatibility::notVerified: return tone_colors::greyBlue();
    case ToneCompatibility::incompatible: return tone_colors::red();
    }
    return tone_colors::neutral();
}

ToneIcon ToneStatusPill::iconOf(ToneCompatibility compatibility)
{
    switch (compatibility) {
    case ToneCompatibility::compatible: return ToneIcon::tickCircle;
    case ToneCompatibility::compatibleWithLimits: return ToneIcon::exclamationCircle;
    case ToneCompatibility::notVerified: return ToneIcon::question;
    case ToneCompatibility::incompatible: return ToneIcon::noEntry;
    }
    return ToneIcon::question;
}

QFont ToneStatusPill::textFont() const
{
    QFont f = font();
    f.setPixelSize(m_compact ? 11 : 12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize ToneStatusPill::sizeHint() const
{
    // The compact pill uses a 12 px icon, 7 px side padding and 3 px vertical padding; the normal
    // pill uses 14, 10 and 5.
    const int icon = m_compact ? 12 : 14;
    const int padX = m_compact ? 7 : 10;
    const int padY = m_compact ? 3 : 5;
    const QFontMetrics metrics(textFont());
    // A little slack: the bold advance can round up when drawn.
    return {padX + icon + 5 + metrics.horizontalAdvance(text()) + 4 + padX, std::max(icon, metrics.height()) + 2 * padY};
}

QSize ToneStatusPill::minimumSizeHint() const
{
    const QSize full = sizeHint();
    // The pill may shrink to its icon plus 40 px (52 or 54 px), or to its full width if that is
    // smaller. paintEvent elides the text to whatever width it is given.
    return {std::min(full.width(), (m_compact ? 12 : 14) + 40), full.height()};
}

void ToneStatusPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = colorOf(m_compatibility);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(tone_colors::withOpacity(color, 0.45), 1.0));
    p.setBrush(tone_colors::withOpacity(color, 0.13));
    // A corner radius of half the height gives fully rounded ends.
    p.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    const int icon = m_compact ? 12 : 14;
    const int padX = m_compact ? 7 : 10;
    paintToneIcon(p, iconOf(m_compatibility), QRectF(padX, (height() - icon) / 2.0, icon, icon), color);
    p.setFont(textFont());
    p.setPen(color);
    // The text box begins after the padding, the icon and the 5 px gap, and it stops padX short of
    // the right edge.
    const QRect textBox(padX + icon + 5, 0, width() - (padX + icon + 5) - padX, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(textFont()).elidedText(text(), Qt::ElideRight, textBox.width()));
}

// ---- kind badge

ToneKindBadge::ToneKindBadge(ToneFileKind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString ToneKindBadge::textOf(ToneFileKind kind)
{
    switch (kind) {
    case ToneFileKind::nam: return QStringLiteral("AMP · NAM");
    case ToneFileKind::impulseResponse: return QStringLiteral("GABINETE · IR");
    case ToneFileKind::unknown: return QStringLiteral("ARQUIVO");
    }
    return {};
}

QFont ToneKindBadge::textFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    return f;
}

QSize ToneKindBadge::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // The badge is 8 px padding, a 12 px icon, a 5 px gap, the text, 4 px slack and 8 px padding,
    // at a fixed height of 22.
    return {8 + 12 + 5 + metrics.horizontalAdvance(text()) + 4 + 8, 22};
}

void ToneKindBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3A, 0x41, 0x50), 1.0));
    p.setBrush(QColor(0x15, 0x19, 0x21));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // Any kind other than NAM or impulse response gets the generic file icon.
    const ToneIcon icon = m_kind == ToneFileKind::nam               ? ToneIcon::ampChip
                          : m_kind == ToneFileKind::impulseResponse ? ToneIcon::speaker
                                                                    : ToneIcon::file;
    paintToneIcon(p, icon, QRectF(8, (height() - 12) / 2.0, 12, 12), tone_colors::accent());
    p.setFont(textFont());
    p.setPen(tone_colors::text());
    // width() - 25 removes the 8 + 12 + 5 px left offset, so the text may run to the right edge.
    p.drawText(QRect(8 + 12 + 5, 0, width() - 25, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- section title

ToneSectionTitle::ToneSectionTitle(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // 18 px above and 8 px below separate one section from the one before it.
    row->setContentsMargins(0, 18, 0, 8);
    m_title = toneLabel(title, 11, 700, tone_colors::neutral(), this);
    QFont f = m_title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_title->setFont(f);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A long heading takes two lines in a narrow pane rather than widening it.
    m_title->setWordWrap(true);
    row->addWidget(m_title, 1);
    // The trailing widget is optional and sits at the right, centred vertically on the title.
    if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
}

// ---- key and value

ToneKeyValue::ToneKeyValue(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);
    m_label = toneLabel(label, 13, 400, tone_colors::neutral(), this);
    // The fixed label width makes values line up across consecutive rows.
    m_label->setFixedWidth(kLabelWidth);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value = toneLabel(value, 13, 600, tone_colors::text(), this);
    m_value->setWordWrap(true);
    // The value can be selected with mouse or keyboard so that it can be copied.
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_label, 0, Qt::AlignTop);
    row->addWidget(m_value, 1);
}

// ---- finding tile

ToneFindingTile::ToneFindingTile(const ToneFinding& finding, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addWidget(toneIconLabel(iconOf(finding.severity), colorOf(finding.severity), 18, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_message = toneLabel(finding.message, 13, 400, tone_colors::text(), this);
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    // The guidance line exists only when the finding carries guidance, prefixed with "O que fazer:
    // ".
    if (finding.guidance) {
        m_guidance = toneLabel(QStringLiteral("O que fazer: ") + *finding.guidance, 12, 400, tone_colors::neutral(), this);
        m_guidance->setWordWrap(true);
        texts->addWidget(m_guidance);
    }
    row->addLayout(texts, 1);
}

// Severities follow the same colour meanings as compatibility: limitation is amber, unverifiable
// is grey-blue and blocking is red.
ToneIcon ToneFindingTile::iconOf(ToneFindingSeverity severity)
{
    switch (severity) {
    case ToneFindingSeverity::info: return ToneIcon::info;
    case ToneFindingSeverity::limitation: return ToneIcon::warningTriangle;
    case ToneFindingSeverity::unverifiable: return ToneIcon::questionOutline;
    case ToneFindingSeverity::blocking: return ToneIcon::noEntry;
    }
    return ToneIcon::info;
}

QColor ToneFindingTile::colorOf(ToneFindingSeverity severity)
{
    switch (severity) {
    case ToneFindingSeverity::info: return tone_colors::neutral();
    case ToneFindingSeverity::limitation: return tone_colors::amber();
    case ToneFindingSeverity::unverifiable: return tone_colors::greyBlue();
    case ToneFindingSeverity::blocking: return tone_colors::red();
    }
    return tone_colors::neutral();
}

// ---- banner

ToneBanner::ToneBanner(ToneIcon icon, const QColor& color, const QString& text, QWidget* parent)
    : QWidget(parent), m_color(color)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(toneIconLabel(icon, color, 20, this), 0, Qt::AlignTop);
    m_text = toneLabel(text, 13, 400, tone_colors::text(), this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
}

void ToneBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The banner's border is its colour at 0.35 opacity and its fill at 0.10.
    p.setPen(QPen(tone_colors::withOpacity(m_color, 0.35), 1.0));
    p.setBrush(tone_colors::withOpacity(m_color, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace quillo::app
