/*
 * Fits a label's text to its width as one or more lines, wrapping at spaces and cutting only the
 * last line with an ellipsis. shownLines alone decides those lines. paintEvent draws them stacked
 * and centred vertically, and heightForWidth counts them so a layout can give the label exactly
 * that height. With kept spans and a single line, the cut comes from elideKeeping instead, cached
 * by width, text and font key so that a measure and a paint at the same width cut only once.
 */
#include "design_system/elided_label.h"

#include <QPainter>

namespace quillo::app {

void ElidedLabel::setFullText(const QString& text)
{
    setText(text);
    setToolTip(text);
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    // Zero or a negative count becomes one, so the last-line test in shownLines can match.
    m_lines = std::max(1, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    update();
}

void ElidedLabel::setKeptSpans(const QList<TextSpan>& spans)
{
    m_keeping = true;
    m_kept = spans;
    // Clears the cached width so the next shownLines call cuts again with the new spans, even when
    // width, text and font are unchanged.
    m_cutWidth = -1;
    update();
}

void ElidedLabel::setHeightFromText(bool on)
{
    m_heightFromText = on;
    QSizePolicy policy = sizePolicy();
    // Layouts only ask heightForWidth when the size policy says so, so the policy flag follows
    // this setting.
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
}

int ElidedLabel::heightForWidth(int width) const
{
    if (!m_heightFromText) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    // Margins come off first because shownLines works in the contents width, as paintEvent does;
    // for example, width 200 with 8-pixel side margins is measured at 184.
    const int lines = std::max<int>(1, int(shownLines(width - m.left() - m.right()).size()));
    return fontMetrics().height() * lines + m.top() + m.bottom();
}

QStringList ElidedLabel::shownLines(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    // Kept spans only apply to a single line; with more lines the ordinary word wrap below runs.
    if (m_keeping && m_lines == 1) {
        // font().key() changes with family, size and weight, so a restyled label never reuses a
        // cut made in another font.
        if (m_cutWidth != width || m_cutText != text() || m_cutFont != font().key()) {
            m_cut = elideKeeping(text(), m_kept, metrics, width);
            m_cutWidth = width;
            m_cutText = text();
            m_cutFont = font().key();
        }
        return {m_cut};
    }
    QStringList lines;
    // simplified() turns runs of blanks and newlines into single spaces, so splitting on ' ' below
    // gives no empty words.
    QString rest = text().simplified();
    while (!rest.isEmpty()) {
        // The last allowed line, or a rest that fits whole, ends the loop; elidedText adds an
        // ellipsis in the chosen mode only when the rest is too wide.
        if (lines.size() + 1 == m_lines || metrics.horizontalAdvance(rest) <= width) {
            lines << metrics.elidedText(rest, m_mode, width);
            break;
        }
        // As many whole words as fit; a single word too wide is cut on the last line only.
        const QStringList words = rest.split(QLatin1Char(' '));
        QString line = words.front();
        qsizetype used = 1;
        while (used < words.size() && metrics.horizontalAdvance(line + QLatin1Char(' ') + words[used]) <= width)
            line += QLatin1Char(' ') + words[used++];
        // The first word alone is wider than the width: the whole rest is cut at the right end and
        // no further lines follow.
        if (metrics.horizontalAdvance(line) > width) {
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << line;
        // Example: with 3 lines and a width that holds "alpha beta" but not "alpha beta gamma",
        // line one is "alpha beta" and the rest "gamma" fits as line two.
        rest = words.mid(used).join(QLatin1Char(' '));
    }
    return lines;
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Width 20 lets the label shrink almost fully, leaving the rest to the ellipsis; the height is
    // one line in height-from-text mode, else maximumLines lines.
    return {20, fontMetrics().height() * (m_heightFromText ? 1 : m_lines) + m.top() + m.bottom()};
}

QSize ElidedLabel::sizeHint() const
{
    const QSize one = QLabel::sizeHint();
    // QLabel's hint measures the text on one line; the height is raised to the minimum so a
    // multi-line label asks for all its lines.
    return {one.width(), std::max(one.height(), minimumSizeHint().height())};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect box = contentsRect();
    const QStringList lines = shownLines(box.width());
    const int lineHeight = fontMetrics().height();
    // Lines are centred in the contents box; when they are taller than the box the difference is
    // negative and drawing starts above its top.
    int y = box.top() + (box.height() - lineHeight * int(lines.size())) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(box.left(), y, box.width(), lineHeight), Qt::AlignVCenter | Qt::AlignLeft, line);
        y += lineHeight;
    }
}

}  // namespace quillo::app
