/*
 * Shows a modal sheet as a child that covers the whole host. The sheet widget is itself the scrim,
 * and a child panel at its bottom holds the drag handle and a scroll area with the content. The
 * panel height comes from a fraction once one is given or dragged; otherwise it comes from the
 * content's height for the current width. Event filters on the host (resize), the content (layout
 * requests) and the handle (drag) keep the panel laid out. Closing hides the sheet, emits closed
 * and deletes it later, and does this only once.
 */
#include "design_system/bottom_sheet.h"

#include "design_system/snack_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {
namespace {

// The grey pill at the top of the panel that the finger (or mouse) drags.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(BottomSheet::kHandleHeight);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF4A5160u));
        // A 36 by 4 pill, centred across the handle and 10 px from its top.
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 10, 36, 4), 2, 2);
    }
};

}  // namespace

BottomSheet* BottomSheet::open(QWidget* host, QWidget* content, BottomSheetOptions options)
{
    auto* sheet = new BottomSheet(host, content, options);
    sheet->show();
    sheet->raise();
    // Focus on the sheet lets Escape reach keyPressEvent.
    sheet->setFocus(Qt::OtherFocusReason);
    // A message already on screen stays readable above the sheet.
    if (QLabel* snack = SnackBar::shared().label(); snack && snack->isVisible() && snack->parentWidget() == host)
        snack->raise();
    return sheet;
}

BottomSheet* BottomSheet::openOn(const QWidget* host)
{
    if (!host) return nullptr;
    // Walks the direct children from the last one backwards, so the latest sheet in child order
    // that is not closing wins. A dismissed sheet waiting for deletion is skipped.
    const auto sheets = host->findChildren<BottomSheet*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
        if (!(*it)->isClosing()) return *it;
    return nullptr;
}

BottomSheet::BottomSheet(QWidget* host, QWidget* content, BottomSheetOptions options)
    : QWidget(host), m_host(host), m_options(options), m_content(content), m_fraction(options.initialFraction)
{
    setObjectName(QStringLiteral("quilloBottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // The sheet paints its own translucent scrim in paintEvent.
    setAttribute(Qt::WA_NoSystemBackground);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("quilloBottomSheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("QWidget#quilloBottomSheetPanel { background-color: %1;"
                                          " border-top-left-radius: %2px; border-top-right-radius: %2px; }")
                               .arg(m_options.background.name())
                               .arg(m_options.cornerRadius));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_handle = new SheetHandle(m_panel);
    m_handle->installEventFilter(this);
    column->addWidget(m_handle);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    // A transparent viewport and content let the panel's stylesheet colour show through.
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    host->installEventFilter(this);
    content->installEventFilter(this);  // a content that grows or shrinks refits the panel
    // The sheet covers the host, so a press outside the panel lands on the scrim.
    setGeometry(host->rect());
    layoutPanel();
}

double BottomSheet::heightFraction() const
{
    // Gives 0 when the host is gone or has no height, which avoids a division by zero.
    return m_host && m_host->height() > 0 ? static_cast<double>(m_panel->height()) / m_host->height() : 0.0;
}

void BottomSheet::setHeightFraction(double fraction)
{
    // There is no lower limit at minFraction here: a drag may pass below it, and only finishDrag
    // decides to close. With maxFraction 0.92, a value of 1.1 becomes 0.92.
    m_fraction = std::clamp(fraction, 0.0, m_options.maxFraction);
    layoutPanel();
}

void BottomSheet::refit()
{
    // Only content mode drops the fraction. A sheet opened with an initial fraction keeps its
    // current height.
    if (!m_options.initialFraction) m_fraction.reset();
    layoutPanel();
}

void BottomSheet::finishDrag(double fraction)
{
    // With minFraction 0.25, a release at 0.2 closes the sheet, and a release at 0.3 keeps it at
    // 0.3.
    if (fraction < m_options.minFraction) {
        dismiss();
        return;
    }
    setHeightFraction(fraction);
}

int BottomSheet::contentHeightFor(int width) const
{
    // Wrapping content gives its height for the given width; other content gives its size hint, at
    // least its minimum size.
    if (m_content->hasHeightForWidth()) return m_content->heightForWidth(width);
    return m_content->sizeHint().expandedTo(m_content->minimumSize()).height();
}

void BottomSheet::layoutPanel()
{
    if (!m_host) return;
    const int hostHeight = m_host->height();
    // On an 800 px host with maxFraction 0.92 this is 736. Content of 900 plus the 24 px handle is
    // capped at 736, and the rest scrolls; a fraction of 0.5 gives 400.
    const int maxHeight = static_cast<int>(m_options.maxFraction * hostHeight);
    int height = 0;
    if (m_fraction)
        height = static_cast<int>(*m_fraction * hostHeight);
    else
        height = std::min(maxHeight, kHandleHeight + contentHeightFor(width()));
    // max(0, …) keeps the upper bound of std::clamp from falling below its lower bound.
    height = std::clamp(height, 0, std::max(0, maxHeight));
    m_panel->setGeometry(0, hostHeight - height, width(), height);
}

void BottomSheet::dismiss()
{
    // A second call does nothing, so Escape followed by a scrim tap emits closed only once.
    if (m_closing) return;
    m_closing = true;
    // Host resizes stop reaching a sheet that is about to be deleted.
    if (m_host) m_host->removeEventFilter(this);
    hide();
    emit closed();
    deleteLater();
}

void BottomSheet::closeThen(std::function<void()> action)
{
    dismiss();
    // The sheet is already hidden and closed has been emitted when the action runs, so the action
    // can open something new over the host. openOn already skips this sheet.
    if (action) action();
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        layoutPanel();
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        // In fraction mode the height ignores changes in the content's size.
        if (!m_fraction) layoutPanel();
    } else if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_dragging = true;
            m_dragStartY = e->globalPosition().toPoint().y();
            m_dragStartHeight = m_panel->height();
            // Returning true keeps handle presses from reaching the handle itself.
            return true;
        }
        case QEvent::MouseMove:
            if (m_dragging && m_host && m_host->height() > 0) {
                auto* e = static_cast<QMouseEvent*>(event);
                // Moving up lowers y, so the height grows by the distance moved. From 400 px,
                // moving up 100 px gives 500, which is 0.625 of an 800 px host.
                const int height = m_dragStartHeight - (e->globalPosition().toPoint().y() - m_dragStartY);
                setHeightFraction(static_cast<double>(height) / m_host->height());
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                m_dragging = false;
                // The decision uses the panel's real height after clamping, not the raw pointer
                // position.
                finishDrag(heightFraction());
            }
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    // A press outside the panel is on the scrim and closes the sheet. A press inside that no child
    // takes passes on.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));  // the scrim: 54 % black
}

}  // namespace quillo::app
