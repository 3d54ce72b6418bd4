#pragma once
// The frame around the routes: the router's page above a navigation bar with
// the four tabs. The selected tab is the one whose route equals the current
// location exactly, else Live (as on "/credits"). Selecting a tab goes to its
// route by replacing the location, also when the tab is already selected.
#include "design_system/quillo_icons.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <span>
#include <vector>

namespace quillo::app {

class AppRouter;

struct ShellTab {
    QString label;
    QString route;
    QuilloIcon icon;
};

// "Live", "Studio", "Perfil", "Ajustes", in this order.
std::span<const ShellTab> shellTabs();

// The index of the tab whose route equals `location` exactly; 0 when none does.
int shellTabIndexFor(const QString& location);

// One tab of the navigation bar: the icon over its label, with the selection
// indicator behind the icon.
class NavigationTab : public QAbstractButton {
    Q_OBJECT
public:
    NavigationTab(const ShellTab& tab, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuilloIcon m_icon;
};

class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(AppRouter& router, QWidget* parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    NavigationTab* tab(int index) const { return m_tabs.at(static_cast<size_t>(index)); }
    // What tapping tab `index` does.
    void selectTab(int index);

private:
    void render();

    AppRouter& m_router;
    std::vector<NavigationTab*> m_tabs;
    int m_currentIndex = 0;
};

}  // namespace quillo::app
