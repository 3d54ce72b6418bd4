/*
 * Builds the shared frame of the clone pages (title bar, banner, and a ToneMatchColumns body
 * created on the first rebuild) and keeps its two columns current. scheduleRebuild folds any
 * number of calls in one turn into a single refresh; refresh compares each column's shape string
 * with the one stored at its last build and either rebuilds that column or replays the update
 * callbacks that follow() collected while it was built. A resize that crosses the wide threshold
 * replaces the whole body.
 */
#include "features/tone_match/presentation/match_page_view.h"

#include "features/tone_library/presentation/panels/tone_colors.h"
#include "features/tone_library/presentation/panels/tone_elements.h"
#include "features/tone_match/presentation/tone_match_pieces.h"
#include "shared/event_guard.h"

#include <QAbstractButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <tuple>

namespace quillo::app {

MatchPageView::MatchPageView(const QString& title, const QString& backName, const QString& banner, const char* area,
                             QWidget* parent)
    : QWidget(parent), m_area(area)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(toneMatchTitleBar(title, backName, m_back, this));
    // The back arrow's click is passed on as the page's own backRequested signal.
    connect(m_back, &QAbstractButton::clicked, this, &MatchPageView::backRequested);

    auto* bannerBox = new QWidget(this);
    auto* bannerRow = new QVBoxLayout(bannerBox);
    bannerRow->setContentsMargins(20, 0, 20, 6);
    bannerRow->addWidget(new ToneBanner(ToneIcon::info, tone_colors::accent(), banner, bannerBox));
    m_layout->addWidget(bannerBox);

    m_levels.setInterval(kLevelMs);
    connect(&m_levels, &QTimer::timeout, this, guarded(m_area, [this] { readLevels(); }));
}

MatchPageView::~MatchPageView()
{
    m_levels.stop();
}

void MatchPageView::startLevels()
{
    m_levels.start();
}

void MatchPageView::stopLevels()
{
    m_levels.stop();
}

bool MatchPageView::wide() const
{
    return width() >= ToneMatchColumns::kWideFrom;
}

void MatchPageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a crossing of the side-by-side width schedules a redraw; resizes that stay on one side
    // leave the columns as they are.
    if (m_body && m_body->wide() != wide()) scheduleRebuild();
}

void MatchPageView::scheduleRebuild()
{
    // A refresh is already queued for the next turn, so further calls in this turn add nothing.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, guarded(m_area, [this] { refresh(); }));
}

void MatchPageView::follow(std::function<void()> update)
{
    // m_building is set only inside buildPart, so an update offered outside a build is dropped.
    if (m_building) m_building->updates.push_back(std::move(update));
}

MatchFollow MatchPageView::follower()
{
    return [this](std::function<void()> update) { follow(std::move(update)); };
}

QWidget* MatchPageView::columnParent(QVBoxLayout* column) const
{
    // A column layout with no widget of its own puts its rows on the body.
    return column->parentWidget() ? column->parentWidget() : m_body;
}

QVBoxLayout* MatchPageView::takeColumn() const
{
    return m_body->takeColumn();
}

void MatchPageView::clearColumn(QVBoxLayout* column)
{
    // The column's own widget holds only this column's rows.
    while (QLayoutItem* item = column->takeAt(0)) {
        // Nested layouts are deleted here; their widgets belong to the column's parent and go in
        // the loop below.
        if (QLayout* nested = item->layout()) delete nested;
        delete item;
    }
    for (QWidget* row : columnParent(column)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete row;
}

void MatchPageView::buildPart(Part& part, QVBoxLayout* column, bool setup)
{
    clearColumn(column);
    // The take bar is drawn with the setup column, so it is emptied with it.
    if (setup) clearColumn(takeColumn());
    // Callbacks from the previous drawing point at deleted widgets and must go before the new
    // build records its own.
    part.updates.clear();
    part.shape = setup ? setupShape() : resultShape();
    ++part.builds;
    m_building = &part;
    if (setup) buildSetup(column);
    else buildResult(column);
    m_building = nullptr;
    // In the wide layout a stretch keeps the rows packed at the top.
    if (m_body->wide()) column->addStretch(1);
}

void MatchPageView::rebuild()
{
    m_rebuildPending = false;
    // The body is made on the first call and remade when the width crossed the threshold; the
    // scroll positions are carried over to the new body.
    if (!m_body || m_body->wide() != wide()) {
        QList<int> positions;
        if (m_body) {
            positions = m_body->scrollPositions();
            // Never called from inside one of the body's own signals (changes redraw on the next turn).
            delete m_body;
        }
        m_body = new ToneMatchColumns(wide(), this);
        m_layout->addWidget(m_body, 1);
        m_body->setScrollPositions(positions);
    }
    // Unlike refresh, both columns are built anew whatever their shape.
    buildPart(m_setup, m_body->setupColumn(), true);
    buildPart(m_result, m_body->resultColumn(), false);
}

void MatchPageView::refresh()
{
    m_rebuildPending = false;
    if (!m_body || m_body->wide() != wide()) {
        rebuild();
        return;
    }
    for (auto [part, column, setup] : {std::tuple{&m_setup, m_body->setupColumn(), true},
                                       std::tuple{&m_result, m_body->resultColumn(), false}}) {
        // The shape is computed afresh each time and compared with the one saved by the last build
        // of that column.
        if ((setup ? setupShape() : resultShape()) != part->shape) {
            buildPart(*part, column, setup);
            continue;
        }
        for (const auto& update : part->updates) update();
    }
}

}  // namespace quillo::app
