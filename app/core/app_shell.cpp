/*
 * Builds the application frame: the router's stacked view above a bar of four NavigationTab
 * buttons taken from a static tab table. A tab click calls selectTab(), which asks the router to
 * go to that tab's route. render() then checks only the tab that matches the router's location,
 * and it runs again on every locationChanged. The buttons never select one another, so the checked
 * state always comes from the location. NavigationTab paints its own indicator, icon, label and
 * focus ring.
 */
#include "core/app_shell.h"

#include "core/app_router.h"
#include "core/app_routes.h"
#include "design_system/quillo_theme.h"
#include "shared/event_guard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

const std::vector<ShellTab>& tabTable()
{
    // A function-local static, so the span that shellTabs() returns stays valid for the whole run
    // of the program.
    static const std::vector<ShellTab> tabs = {
        {QStringLiteral("Live"), kLiveRoute, QuilloIcon::lightning},
        {QStringLiteral("Studio"), kStudioRoute, QuilloIcon::equalizer},
        {QStringLiteral("Perfil"), kProfileRoute, QuilloIcon::person},
        {QStringLiteral("Ajustes"), kSettingsRoute, QuilloIcon::gear},
    };
    return tabs;
}

constexpr int kBarHeight = 80;
constexpr QSizeF kIndicator{64, 32};
constexpr qreal kIconSize = 24;

}  // namespace

std::span<const ShellTab> shellTabs()
{
    return tabTable();
}

int shellTabIndexFor(const QString& location)
{
    const auto& tabs = tabTable();
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].route == location) return static_cast<int>(i);
    // With no exact match the first tab is used: "/credits" and "/live/x" both give 0.
    return 0;
}

NavigationTab::NavigationTab(const ShellTab& tab, QWidget* parent) : QAbstractButton(parent), m_icon(tab.icon)
{
    setText(tab.label);
    setCheckable(true);
    setAutoExclusive(false);  // the shell decides the selection from the location
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::TabFocus);
}

QSize NavigationTab::sizeHint() const
{
    return {96, kBarHeight};
}

void NavigationTab::paintEvent(QPaintEvent*)
{
    const QuilloTheme& theme = QuilloTheme::dark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal centreX = width() / 2.0;
    // With the 64x32 indicator, the pill spans y 12 to 44 and is centred horizontally; a radius of
    // half its height gives it round ends.
    const QRectF indicator(centreX - kIndicator.width() / 2, 12, kIndicator.width(), kIndicator.height());
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.navigationIndicator);
        painter.drawRoundedRect(indicator, kIndicator.height() / 2, kIndicator.height() / 2);
    }
    const QColor strong = theme.textStyle(TextRole::labelLarge).color;
    const QColor muted = theme.textStyle(TextRole::bodyMedium).color;
    const QColor iconColour = isChecked() ? theme.primary : muted;
    // The icon is centred in the indicator: a centre at y 28 places the 24-pixel icon from y 16 to
    // 40.
    paintQuilloIcon(painter, m_icon,
                    QRectF(centreX - kIconSize / 2, indicator.center().y() - kIconSize / 2, kIconSize, kIconSize),
                    iconColour);

    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(isChecked() ? strong : muted);
    // The label starts 4 pixels below the indicator, at y 48, and its 20-pixel box ends at 68,
    // inside the 80-pixel bar.
    painter.drawText(QRectF(0, indicator.bottom() + 4, width(), 20), Qt::AlignHCenter | Qt::AlignTop, text());
    if (hasFocus()) {
        painter.setPen(QPen(theme.primary, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 8, 8);
    }
}

AppShell::AppShell(AppRouter& router, QWidget* parent) : QWidget(parent), m_router(router)
{
    setObjectName(QStringLiteral("quilloPage"));
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the view to this layout makes the shell its parent, so the router's destructor leaves
    // the view for the shell to delete.
    layout->addWidget(router.view(), 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("quilloNavigationBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kBarHeight);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(8);
    const auto tabs = shellTabs();
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto* button = new NavigationTab(tabs[i], bar);
        button->setObjectName(QStringLiteral("quilloTab_") + tabs[i].label);
        const int index = static_cast<int>(i);
        // Each button captures its own index, so the table's order decides which route each button
        // reaches.
        connect(button, &QAbstractButton::clicked, this, guarded("QUILLO ROUTER:", [this, index] { selectTab(index); }));
        barLayout->addWidget(button);
        m_tabs.push_back(button);
    }
    layout->addWidget(bar);

    connect(&m_router, &AppRouter::locationChanged, this, [this] { render(); });
    render();
}

void AppShell::selectTab(int index)
{
    const auto tabs = shellTabs();
    if (index < 0 || static_cast<size_t>(index) >= tabs.size()) return;
    // When the tab's route is already the location, go() returns early without emitting
    // locationChanged, so in that case only the render() below restores the check.
    m_router.go(tabs[static_cast<size_t>(index)].route);
    render();  // a click unchecks a checkable button by itself: put the state back
}

void AppShell::render()
{
    m_currentIndex = shellTabIndexFor(m_router.location());
    for (size_t i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setChecked(static_cast<int>(i) == m_currentIndex);
}

}  // namespace quillo::app
