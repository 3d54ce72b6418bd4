/*
 * Keeps a vertical scroll area in which only the rows overlapping the viewport exist as widgets:
 * the factory builds them as they come into sight and they are deleted once they leave. All the
 * work happens in place(), which runs on resize, scroll, reset and remeasure. It walks every
 * index, adds up each row's measured or estimated height to find which rows overlap the visible
 * span, builds and measures those rows, and sets the scroll range from the total. Heights are
 * cached per index and cleared when the viewport width changes. A running sum and count of
 * measured heights supply the estimate for rows not yet measured.
 */
#include "features/tone_library/presentation/panels/tone_lazy_list.h"

#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace quillo::app {

// Every height starts at -1, so nothing counts as measured until place() builds the row.
ToneLazyList::ToneLazyList(int count, Factory make, QWidget* parent)
    : QAbstractScrollArea(parent), m_count(count), m_make(std::move(make)), m_heights(static_cast<std::size_t>(count), -1)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

QWidget* ToneLazyList::row(int index) const
{
    const auto it = m_alive.find(index);
    return it == m_alive.end() ? nullptr : it->second;
}

void ToneLazyList::remeasure()
{
    // Only the rows in sight are forgotten. Their heights leave the running sum and count so that
    // the estimate stays the mean of rows still measured, and place() measures them again.
    for (const auto& [i, row] : m_alive) {
        int& h = m_heights[static_cast<std::size_t>(i)];
        if (h >= 0) {
            m_measuredSum -= h;
            --m_measured;
        }
        h = -1;
    }
    place();
}

void ToneLazyList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    place();
}

void ToneLazyList::scrollContentsBy(int, int)
{
    place();
}

int ToneLazyList::heightOf(QWidget* row, int width) const
{
    QLayout* layout = row->layout();
    if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
    return row->sizeHint().height();
}

void ToneLazyList::place()
{
    // Guards against re-entry, since showing rows, setting geometry or changing the scroll range
    // can call back into resizeEvent or scrollContentsBy.
    if (m_placing) return;
    m_placing = true;
    const int width = viewport()->width();
    if (width != m_width) {  // every height depends on the width
        m_width = width;
        std::fill(m_heights.begin(), m_heights.end(), -1);
        m_measuredSum = 0;
        m_measured = 0;
    }
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    std::map<int, QWidget*> keep;
    long long y = 0;
    for (int i = 0; i < m_count; ++i) {
        int& h = m_heights[static_cast<std::size_t>(i)];
        // The estimate is the mean measured height: a sum of 300 over 4 rows gives 75. Before any
        // row is measured it is 64.
        const int estimate = m_measured > 0 ? static_cast<int>(m_measuredSum / m_measured) : 64;
        const long long guess = h >= 0 ? h : estimate;
        // A row counts as in sight when its guessed span touches [top, bottom]. With top 0 and
        // bottom 400, a row starting at y 390 is built even though only 10 pixels of it show.
        if (y + guess >= top && y <= bottom) {
            QWidget* r = row(i);
            if (!r) {
                r = m_make(i, viewport());
                r->show();
            }
            if (h < 0) {
                h = heightOf(r, width);
                m_measuredSum += h;
                ++m_measured;
            }
            r->setGeometry(0, static_cast<int>(y - top), width, h);
            keep.emplace(i, r);
        }
        // Measured rows advance y by their real height, so rows below shift as estimates turn into
        // measurements during the same pass.
        y += (h >= 0 ? h : estimate) + kSpacing;
    }
    for (const auto& [i, r] : m_alive)
        if (!keep.contains(i)) {
            r->hide();
            r->deleteLater();
        }
    m_alive = std::move(keep);
    // Drops the spacing after the last row; zero rows give a total of 0.
    const int total = static_cast<int>(std::max<long long>(0, y - kSpacing));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    m_placing = false;
    // setRange may have clamped the scroll value below the top used for this pass, so the rows are
    // placed again for the new position.
    if (verticalScrollBar()->value() != top) place();  // the range clamped the position
}

void ToneLazyList::reset(int count, Factory make)
{
    for (const auto& [i, r] : m_alive) {
        r->hide();
        r->deleteLater();
    }
    m_alive.clear();
    m_count = count;
    if (make) m_make = std::move(make);
    m_heights.assign(static_cast<std::size_t>(count), -1);
    m_measuredSum = 0;
    m_measured = 0;
    place();
}

}  // namespace quillo::app
