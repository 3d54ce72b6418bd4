/*
 * Places items left to right at their size hints and starts a new row when the next item would
 * pass the right edge. One routine, arrange, serves both setGeometry, which applies the positions,
 * and heightForWidth, which only measures, so the measured height matches what is laid out. The
 * layout owns its items and deletes them in the destructor.
 */
#include "design_system/flow_layout.h"

#include <QPair>
#include <QWidget>

#include <algorithm>

namespace quillo::app {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// A zero-height rectangle is enough: only the width drives the wrapping, and apply false leaves
// the items untouched.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Items of one row share the row's height (the tallest item's, at its width).
    QList<QPair<QLayoutItem*, QSize>> row;
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    const auto finishRow = [&] {
        if (apply) {
            int left = area.x();
            for (const auto& [item, size] : row) {
                // Every item in a row gets the row's full height, so shorter items are stretched
                // to the tallest.
                item->setGeometry(QRect(left, y, size.width(), rowHeight));
                left += size.width() + m_horizontalSpacing;
            }
        }
        row.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        QSize hint = item->sizeHint();
        // An item whose height follows its width, such as a wrapping label, is measured at its
        // hinted width.
        if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
        // area.right() is the last pixel column inclusive, hence the +1. The non-empty test means
        // an item wider than the area still starts a row of its own rather than wrapping before
        // itself.
        if (!row.isEmpty() && x + hint.width() > area.right() + 1) {
            finishRow();
            x = area.x();
            y += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        row.append({item, hint});
        x += hint.width() + m_horizontalSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    finishRow();
    // Height from the rectangle's top to the last row's bottom, plus the bottom margin; the top
    // margin is already inside area.y(). Example: rows of 30 and 20 with spacing 8 and no margins
    // give 38 + 20 - 0 = 58.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace quillo::app
