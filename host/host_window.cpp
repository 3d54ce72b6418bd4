#include "host_window.h"

#include "title_bar_theme.h"

#include "core/quillo_app.h"
#include "design_system/quillo_theme.h"

#include <QEvent>

namespace quillo::host {

HostWindow::HostWindow(app::QuilloApp& app, QWidget* parent) : QMainWindow(parent), m_app(app)
{
    setWindowTitle(QString::fromLatin1(app::QuilloApp::kTitle));
    // Normal geometry first, so leaving the maximised state gives it back.
    setGeometry(kNormalGeometry);
    setMinimumSize(kMinimumSize);
    QPalette page = palette();
    page.setColor(QPalette::Window, app::QuilloTheme::dark().pageBackground);
    setPalette(page);
    setAutoFillBackground(true);
    setCentralWidget(m_app.createRoot());
    m_titleBar = new TitleBarTheme(this);
}

void HostWindow::showFirstFrame()
{
    showMaximized();
    m_titleBar->apply();
}

void HostWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The live screen's keys must work as soon as the window is active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (QWidget* page = m_app.router().topPage(); page && !page->isAncestorOf(focusWidget()))
            page->setFocus(Qt::ActiveWindowFocusReason);
    }
}

}  // namespace quillo::host
