#include "core/app_router.h"

#include <QDebug>
#include <QStackedWidget>
#include <QWidget>

#include <stdexcept>

namespace quillo::app {
namespace {

AppRouter* g_current = nullptr;

}  // namespace

AppRouter::AppRouter(QObject* parent) : QObject(parent), m_view(new QStackedWidget)
{
    m_view->setObjectName(QStringLiteral("quilloRouterView"));
}

AppRouter::~AppRouter()
{
    if (g_current == this) g_current = nullptr;
    m_pushed.clear();  // no result handler runs during teardown
    // Pages are children of the view. A view that no shell adopted is ours to delete.
    if (m_view && !m_view->parent()) delete m_view.data();
}

AppRouter& AppRouter::current()
{
    if (!g_current) throw std::logic_error("no application router");
    return *g_current;
}

void AppRouter::setCurrent(AppRouter* router)
{
    g_current = router;
}

void AppRouter::addRoute(const QString& path, ScreenFactory factory)
{
    m_routes[path] = std::move(factory);
}

bool AppRouter::hasRoute(const QString& path) const
{
    return m_routes.count(path) != 0;
}

QWidget* AppRouter::topPage() const
{
    for (auto it = m_pushed.rbegin(); it != m_pushed.rend(); ++it)
        if (it->page) return it->page;
    return m_screen;
}

int AppRouter::depth() const
{
    int pages = 0;
    for (const Pushed& p : m_pushed)
        if (p.page) ++pages;
    return (m_screen ? 1 : 0) + pages;
}

bool AppRouter::go(const QString& path, const QVariant& extra)
{
    const auto route = m_routes.find(path);
    if (route == m_routes.end()) {
        qWarning().noquote() << "QUILLO ROUTER: rota desconhecida:" << path;
        return false;
    }
    // Tapping the tab that is already shown must not rebuild its screen: the
    // live screen would put the factory bank back over the user's edits.
    if (path == m_location && m_screen && !extra.isValid()) return true;

    QWidget* next = route->second(extra);
    if (!next) next = new QWidget;

    auto pushed = std::move(m_pushed);
    m_pushed.clear();
    QPointer<QWidget> previous = m_screen;

    m_screen = next;
    m_location = path;
    m_view->addWidget(next);
    m_view->setCurrentWidget(next);
    connect(next, &QObject::destroyed, this, &AppRouter::forgetDestroyedPages);

    for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
        discard(it->page);
        if (it->onPopped) it->onPopped(QVariant());
    }
    discard(previous);

    emit locationChanged(m_location);
    emit topPageChanged(next);
    return true;
}

void AppRouter::push(QWidget* page, ResultHandler onPopped)
{
    if (!page) return;
    m_pushed.push_back({page, std::move(onPopped)});
    m_view->addWidget(page);
    m_view->setCurrentWidget(page);
    connect(page, &QObject::destroyed, this, &AppRouter::forgetDestroyedPages);
    emit topPageChanged(page);
}

bool AppRouter::pop(const QVariant& result)
{
    forgetDestroyedPages();
    if (m_pushed.empty()) return false;
    Pushed top = std::move(m_pushed.back());
    m_pushed.pop_back();
    discard(top.page);
    if (QWidget* shown = topPage()) m_view->setCurrentWidget(shown);
    emit topPageChanged(topPage());
    if (top.onPopped) top.onPopped(result);
    return true;
}

void AppRouter::discard(QWidget* page)
{
    if (!page) return;
    disconnect(page, &QObject::destroyed, this, &AppRouter::forgetDestroyedPages);
    if (m_view) m_view->removeWidget(page);
    page->hide();
    // Later, not now: the page may be the sender of the signal that got us here.
    page->deleteLater();
}

void AppRouter::forgetDestroyedPages()
{
    // A page deleted by someone else: its caller gets an empty result.
    std::vector<ResultHandler> orphaned;
    bool removed = false;
    for (auto it = m_pushed.begin(); it != m_pushed.end();) {
        if (!it->page) {
            removed = true;
            if (it->onPopped) orphaned.push_back(std::move(it->onPopped));
            it = m_pushed.erase(it);
        } else {
            ++it;
        }
    }
    if (removed) {
        if (QWidget* shown = topPage(); shown && m_view) m_view->setCurrentWidget(shown);
        emit topPageChanged(topPage());
    }
    for (auto& handler : orphaned) handler(QVariant());
}

}  // namespace quillo::app
