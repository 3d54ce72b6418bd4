/*
 * Builds the two repeated widgets of the library screen: one item's row in the list and one entry
 * of the sidebar. ToneLibraryRow lays out a kind icon, the elided name (with a red warning icon
 * when the stored copy is not ok), the technical line, the status pill, a flowing line of style
 * and tag labels, and a favourite star. It changes nothing itself; it only emits tapped and
 * starClicked for whoever connected them. ToneSidebarEntry is a button drawn entirely in
 * paintEvent: the selection or hover background, a dot or an icon, the elided label and a
 * right-aligned count.
 */
#include "features/tone_library/presentation/tone_library_rows.h"

#include "design_system/elided_label.h"
#include "design_system/flow_layout.h"
#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_library/presentation/panels/tone_icons.h"
#include "features/tone_library/presentation/tone_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Unknown kinds, and any value the switch does not list, fall through to the generic file icon.
ToneIcon kindIcon(ToneFileKind kind)
{
    switch (kind) {
    case ToneFileKind::nam: return ToneIcon::ampChip;
    case ToneFileKind::impulseResponse: return ToneIcon::speaker;
    case ToneFileKind::unknown: break;
    }
    return ToneIcon::file;
}

// The fixed size policy makes the flow layout wrap a label whole instead of shrinking it. The
// background is the label's own colour at 14% opacity, written as ARGB hex so that the alpha
// survives in the style sheet.
QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = toneLabel(text, 11, 600, color, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setStyleSheet(label->styleSheet() + QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 1px 6px; }")
                                                   .arg(tone_colors::withOpacity(color, 0.14).name(QColor::HexArgb)));
    return label;
}

}  // namespace

ToneLibraryRow::ToneLibraryRow(const ToneLibraryItem& item, bool selected, bool pillBeside, QWidget* parent)
    : QWidget(parent), m_selected(selected), m_pillBeside(pillBeside)
{
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 10, 8, 10);
    line->setSpacing(12);
    auto* icon = toneIconLabel(kindIcon(item.kind), selected ? tone_colors::accent() : tone_colors::neutral(), 28, this);
    line->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = new ElidedLabel(this);
    name->setTextFormat(Qt::PlainText);
    name->setFullText(item.displayName);
    name->setElideMode(Qt::ElideMiddle);  // names that share a long beginning read apart
    name->setStyleSheet(QStringLiteral("color: #E8ECF2; font-size: 15px; font-weight: 600;"));
    m_name = name;
    nameLine->addWidget(name, 1);
    // Any status other than ok shows the triangle. The tooltip separates missing from every other
    // non-ok status, which reads as altered.
    if (item.fileStatus != ToneItemFileStatus::ok) {
        m_warning = toneIconLabel(ToneIcon::warningTriangle, tone_colors::red(), 16, this);
        m_warning->setToolTip(item.fileStatus == ToneItemFileStatus::missing ? QStringLiteral("Cópia não encontrada")
                                                                              : QStringLiteral("Cópia alterada fora da QUILLO"));
        nameLine->addWidget(m_warning);
    }
    text->addLayout(nameLine);
    auto* tech = new ElidedLabel(this);
    tech->setTextFormat(Qt::PlainText);
    tech->setFullText(ToneUi::techLine(item.analysis));
    tech->setStyleSheet(QStringLiteral("color: #9AA3B2; font-size: 12px;"));
    text->addWidget(tech);
    // The pill is created in both forms. pillBeside only decides which layout receives it: the
    // text column here, or the row's right side further down.
    m_pill = new ToneStatusPill(item.analysis.compatibility(), true, this);
    if (!pillBeside) text->addWidget(m_pill, 0, Qt::AlignLeft);
    // An item whose style is present but empty and that has no tags still gets an empty labels
    // widget, so labelTexts returns an empty list for it.
    if (item.style || !item.tags.isEmpty()) {
        m_labels = new QWidget(this);
        // Labels that do not fit on the line go on to the next one, never squeeze the pill.
        auto* labels = new FlowLayout(m_labels, 6, 4);
        labels->setContentsMargins(0, 2, 0, 0);
        if (item.style && !item.style->isEmpty()) labels->addWidget(smallLabel(*item.style, tone_colors::accent(), m_labels));
        // At most kShownTags tags appear, in the item's order: an item with 6 tags shows the first
        // 4.
        for (int i = 0; i < std::min<qsizetype>(kShownTags, item.tags.size()); ++i)
            labels->addWidget(smallLabel(item.tags.at(i), tone_colors::neutral(), m_labels));
        text->addWidget(m_labels);
    }
    line->addLayout(text, 1);
    if (pillBeside) line->addWidget(m_pill, 0, Qt::AlignVCenter);

    // The button takes the mouse press itself, so a click on the star emits starClicked without
    // also reaching the row's mouseReleaseEvent and emitting tapped.
    auto* star = new QToolButton(this);
    star->setAutoRaise(true);
    star->setFocusPolicy(Qt::NoFocus);
    star->setIconSize(QSize(22, 22));
    star->setIcon(QIcon(toneIconPixmap(item.favorite ? ToneIcon::starFilled : ToneIcon::starOutline,
                                       item.favorite ? tone_colors::amber() : tone_colors::neutral(), 22)));
    star->setToolTip(item.favorite ? QStringLiteral("Tirar dos favoritos") : QStringLiteral("Favoritar"));
    connect(star, &QToolButton::clicked, this, &ToneLibraryRow::starClicked);
    m_star = star;
    line->addWidget(star, 0, Qt::AlignVCenter);
}

QStringList ToneLibraryRow::labelTexts() const
{
    QStringList out;
    if (!m_labels) return out;
    // findChildren returns the labels in creation order, which is the style first and then the
    // tags.
    for (const QLabel* label : m_labels->findChildren<QLabel*>()) out << label->text();
    return out;
}

void ToneLibraryRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the row and released outside it emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

void ToneLibraryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The rect is inset by half a pixel so that the antialiased edge of the rounded card is not
    // clipped at the widget border.
    p.setBrush(m_selected ? tone_colors::withOpacity(tone_colors::accent(), 0.12) : QColor(0xFF141922u));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    if (m_selected) {
        p.setBrush(tone_colors::accent());
        // The selection bar is 4 pixels wide at the left edge, inset 6 pixels at the top and
        // bottom.
        p.drawRoundedRect(QRectF(0, 6, 4, height() - 12), 2, 2);
    }
}

ToneSidebarEntry::ToneSidebarEntry(const QString& label, std::optional<int> count, bool selected,
                                   std::optional<QColor> dot, std::optional<ToneIcon> icon, QWidget* parent)
    : QAbstractButton(parent), m_count(count), m_selected(selected), m_dot(dot), m_icon(icon)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ToneSidebarEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(tone_colors::withOpacity(tone_colors::accent(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setBrush(tone_colors::accent());
        p.drawRoundedRect(QRectF(0, 6, 3, height() - 12), 1.5, 1.5);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 10));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor ink = m_selected ? tone_colors::text() : QColor(0xFFC4CAD4u);
    const int mid = height() / 2;
    // When both are given, the dot wins over the icon. Both are centred in the 34 pixels left of
    // the text.
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_dot);
        p.drawEllipse(QPointF(20, mid), 5, 5);
    } else if (m_icon) {
        paintToneIcon(p, *m_icon, QRectF(11, mid - 9, 18, 18), m_selected ? tone_colors::accent() : tone_colors::neutral());
    }
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    QString countText = m_count ? QString::number(*m_count) : QString();
    // The count takes its text advance plus 14 pixels of padding, and nothing when there is no
    // count, so the label then gets the full width.
    const int countWidth = m_count ? QFontMetrics(font).horizontalAdvance(countText) + 14 : 0;
    // For example, at width 240 with a count whose advance is 14: countWidth is 28 and the text
    // box is 240 - 34 - 28 - 8 = 170 pixels wide before eliding.
    const QRect textBox(34, 0, width() - 34 - countWidth - 8, height());
    p.setPen(ink);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width()));
    if (m_count) {
        p.setPen(tone_colors::neutral());
        p.drawText(QRect(width() - countWidth - 8, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight, countText);
    }
}

}  // namespace quillo::app
