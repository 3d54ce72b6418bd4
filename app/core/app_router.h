#pragma once
// The application's navigation: one route's screen at a time, with pages pushed
// above it. go() replaces the route (the pushed pages go too); going to the
// location already shown, with no extra value, keeps the screen and its state.
// push() shows a page above the screen and hands its result back on pop().
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace quillo::app {

class AppRouter : public QObject {
    Q_OBJECT
public:
    // Builds a route's screen from the extra value given to go(); may throw.
    using ScreenFactory = std::function<QWidget*(const QVariant& extra)>;
    using ResultHandler = std::function<void(const QVariant& result)>;

    explicit AppRouter(QObject* parent = nullptr);
    ~AppRouter() override;

    // The router of the running application (set by QuilloApp); throws when there is none.
    static AppRouter& current();
    static void setCurrent(AppRouter* router);

    void addRoute(const QString& path, ScreenFactory factory);
    bool hasRoute(const QString& path) const;

    // The widget that shows the top page; the shell puts it in its body.
    QStackedWidget* view() const { return m_view; }

    QString location() const { return m_location; }
    QWidget* screen() const { return m_screen; }
    QWidget* topPage() const;
    // The route's screen plus the pages pushed on it; 0 before the first go().
    int depth() const;

    // Shows `path`. False for an unknown path (nothing changes). An exception
    // from the screen's factory reaches the caller, with nothing changed.
    bool go(const QString& path, const QVariant& extra = {});
    // Shows `page` above the current one; the router owns it from now on.
    void push(QWidget* page, ResultHandler onPopped = {});
    // Closes the top pushed page and hands `result` to its handler; false when
    // only the route's screen is shown.
    bool pop(const QVariant& result = {});

signals:
    // After every change of route.
    void locationChanged(const QString& location);
    // After every change of the page shown (route change, push, pop).
    void topPageChanged(QWidget* page);

private:
    struct Pushed {
        QPointer<QWidget> page;
        ResultHandler onPopped;
    };
    void discard(QWidget* page);
    void forgetDestroyedPages();

    std::map<QString, ScreenFactory> m_routes;
    QPointer<QStackedWidget> m_view;
    QPointer<QWidget> m_screen;
    QString m_location;
    std::vector<Pushed> m_pushed;
};

}  // namespace quillo::app
