/*
 * Shows and closes the full pages the live screen opens over itself. pushLivePage gives the page
 * to the application's router when one can be reached; otherwise it lays the page over the host's
 * window and waits for the page to be destroyed. In both cases the close callback is wrapped so
 * that it runs at most once. closeLivePage pops the router only when the page is the router's top
 * page, and otherwise hides and deletes it. livePageWithBackBar builds such a page, with a back
 * arrow wired to closeLivePage.
 */
#include "features/live_screen/live_pages.h"

#include "core/app_router.h"
#include "design_system/quillo_icons.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <stdexcept>

namespace quillo::app {
namespace {

// When AppRouter::current throws std::logic_error, this returns null, and the callers fall back to
// laying the page over the window.
AppRouter* router()
{
    try {
        return &AppRouter::current();
    } catch (const std::logic_error&) {
        return nullptr;  // no application around (tests, previews)
    }
}

}  // namespace

void pushLivePage(QWidget* host, QWidget* page, std::function<void()> onClosed)
{
    // The callback sits in a shared slot that fire empties before calling it. A second trigger
    // therefore finds the slot empty and does nothing.
    auto once = std::make_shared<std::function<void()>>(std::move(onClosed));
    auto fire = [once] {
        if (!*once) return;
        auto f = std::move(*once);
        *once = nullptr;
        f();
    };
    if (AppRouter* r = router()) {
        r->push(page, [fire](const QVariant&) { fire(); });
        return;
    }
    // With no router, the page becomes a child of the host's top-level window and covers its whole
    // rect. onClosed then runs when the page is destroyed. The connection is tied to host, so it
    // is dropped if host is destroyed first.
    QWidget* window = host->window();
    page->setParent(window);
    page->setGeometry(window->rect());
    page->show();
    page->raise();
    QObject::connect(page, &QObject::destroyed, host, fire);
}

void closeLivePage(QWidget* page)
{
    // Only the router's top page is popped. Any other page is hidden and deleted on a later
    // event-loop pass. For an overlaid page, that deletion fires onClosed through destroyed.
    if (AppRouter* r = router(); r && r->topPage() == page) {
        r->pop();
        return;
    }
    page->hide();
    page->deleteLater();
}

QWidget* livePageWithBackBar(const QString& title, QWidget* content)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("livePage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#livePage { background: #0B0D12; }"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("livePageBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#livePageBar { background: #10141B; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 16, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("livePageBack"));
    back->setIcon(quilloIcon(QuilloIcon::chevronLeft, Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::NoFocus);
    back->setToolTip(QStringLiteral("Voltar"));
    QObject::connect(back, &QToolButton::clicked, page, guarded("QUILLO ROUTER:", [page] { closeLivePage(page); }));
    row->addWidget(back);
    // Registers the back arrow as the page's close control. The live screen's Escape handling
    // closes its top page through this control.
    setPageCloseControl(page, back);
    auto* name = new QLabel(title, bar);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: white; font-weight: 800; font-size: 14px;"));
    row->addWidget(name, 1);
    column->addWidget(bar);
    // content is reparented to the page, so it is deleted along with it. Stretch 1 gives it all
    // the height below the bar.
    content->setParent(page);
    column->addWidget(content, 1);
    return page;
}

}  // namespace quillo::app
