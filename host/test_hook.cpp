#include "test_hook.h"

#include "host_window.h"
#include "page_texts.h"

#include "core/app_router.h"
#include "core/app_shell.h"
#include "core/quillo_app.h"
#include "features/live_screen/live_os_screen.h"
#include "shared/short_messages.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace quillo::host {
namespace {

constexpr int kStepPollMs = 50;
constexpr qint64 kStepDeadlineMs = 90'000;

QDialog* openDialog() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

// `last`: the test is over: an open dialog is cancelled and the window closed.
void writeSnapshot(HostWindow& window, app::QuilloApp& app, const QString& prefix, const QString& waitingFor = {},
                   bool last = true)
{
    // Laid out and painted as it stands now.
    QCoreApplication::sendPostedEvents();
    window.repaint();
    // On a real display, what the screen shows; offscreen, the window's own rendering.
    QPixmap shot;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        if (QScreen* screen = window.screen()) shot = screen->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    shot.save(prefix + QStringLiteral(".png"), "PNG");

    const QRect normal = window.normalGeometry();
    QJsonObject report{
        {QStringLiteral("title"), window.windowTitle()},
        {QStringLiteral("normalGeometry"), QJsonArray{normal.x(), normal.y(), normal.width(), normal.height()}},
        {QStringLiteral("minimumSize"), QJsonArray{window.minimumWidth(), window.minimumHeight()}},
        {QStringLiteral("devicePixelRatio"), window.devicePixelRatioF()},
        {QStringLiteral("maximized"), window.isMaximized()},
        {QStringLiteral("visible"), window.isVisible()},
        {QStringLiteral("location"), app.router().location()},
        {QStringLiteral("selectedTab"),
         app::shellTabs()[static_cast<size_t>(app::shellTabIndexFor(app.router().location()))].label},
        {QStringLiteral("platform"), QGuiApplication::platformName()},
    };
    if (const QWidget* page = app.router().topPage()) {
        report.insert(QStringLiteral("texts"), QJsonArray::fromStringList(pageTexts(*page)));
        report.insert(QStringLiteral("cutTexts"), QJsonArray::fromStringList(cutTexts(*page)));
    }
    if (!waitingFor.isEmpty()) report.insert(QStringLiteral("waitingFor"), waitingFor);
    report.insert(QStringLiteral("notice"), app::ShortMessages::shared().current());
    QDialog* dialog = openDialog();
    if (dialog != nullptr) {
        dialog->grab().save(prefix + QStringLiteral("_dialog.png"), "PNG");
        report.insert(QStringLiteral("dialog"),
                      QJsonObject{{QStringLiteral("title"), dialog->windowTitle()},
                                  {QStringLiteral("texts"), QJsonArray::fromStringList(pageTexts(*dialog))}});
        if (last) dialog->reject();
    }
    QFile file(prefix + QStringLiteral(".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(report).toJson());
    if (!last) return;
    window.close();
    // The cancelled dialog's flow still waits in loops of its own, and a new
    // loop drops the quit that closing the window posted: end them all now.
    if (dialog != nullptr) QCoreApplication::exit(0);
}

void goForTest(app::QuilloApp& app, const QString& route)
{
    try {
        if (!app.router().go(route))
            std::fprintf(stderr, "QUILLO Tamiro: rota de teste desconhecida: %s\n", route.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QUILLO Tamiro: a rota de teste %s falhou: %s\n", route.toLocal8Bit().constData(), e.what());
    }
}

// The live screen on top has run its start: the engine prepared and its audio
// started or found missing.
bool liveStartRan(app::QuilloApp& app)
{
    QWidget* page = app.router().topPage();
    if (page == nullptr) return false;
    auto* live = qobject_cast<app::LiveOsScreen*>(page);
    if (live == nullptr) live = page->findChild<app::LiveOsScreen*>();
    return live != nullptr && live->isVisible() && live->controller().isStarted();
}

// Runs the steps of QUILLO_TEST_STEPS as their conditions come true.
class TestSteps : public QObject {
public:
    TestSteps(HostWindow& window, app::QuilloApp& app, QString prefix, QStringList steps)
        : QObject(&window), m_window(window), m_app(app), m_prefix(std::move(prefix)), m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { advance(); });
        m_poll.start(kStepPollMs);
        m_clock.start();
    }

private:
    // Whether the window is on the screen: shown and exposed.
    bool windowShown() const
    {
        const QWindow* handle = m_window.windowHandle();
        return m_window.isVisible() && handle != nullptr && handle->isExposed();
    }

    static bool known(const QString& step)
    {
        return step == QLatin1String("audio") || step == QLatin1String("dialog") || step == QLatin1String("notice") ||
               step.startsWith(QLatin1String("notice=")) || step.startsWith(QLatin1String("text=")) ||
               step.startsWith(QLatin1String("gone=")) || step.startsWith(QLatin1String("at=")) ||
               step.startsWith(QLatin1String("watch=")) || step.startsWith(QLatin1String("shot=")) ||
               step.startsWith(QLatin1Char('/'));
    }

    // True when `step` is done (a route is gone to here, a snapshot taken);
    // `said` is what its line adds to the step.
    bool reach(const QString& step, QString& said)
    {
        if (step == QLatin1String("audio")) return liveStartRan(m_app);
        if (step == QLatin1String("dialog")) return openDialog() != nullptr;
        if (step == QLatin1String("notice")) return !app::ShortMessages::shared().current().isEmpty();
        if (step.startsWith(QLatin1String("notice="))) return app::ShortMessages::shared().current().startsWith(step.mid(7));
        if (step.startsWith(QLatin1String("text="))) return pageTexts(m_window).contains(step.mid(5));
        if (step.startsWith(QLatin1String("gone="))) return !pageTexts(m_window).contains(step.mid(5));
        if (step.startsWith(QLatin1String("at="))) {
            const QWidget* widget = widgetShowing(m_window, step.mid(3));
            if (widget == nullptr) return false;
            const QPoint centre = widget->mapTo(&m_window, widget->rect().center());
            said = QStringLiteral(" %1 %2").arg(centre.x()).arg(centre.y());
            return true;
        }
        if (step.startsWith(QLatin1String("watch="))) {
            m_watched.push_back({step.mid(6), std::nullopt});
            return true;
        }
        if (step.startsWith(QLatin1String("shot="))) {
            writeSnapshot(m_window, m_app, step.mid(5), {}, false);
            return true;
        }
        goForTest(m_app, step);
        return true;
    }

    void advance()
    {
        if (!m_shown) {
            if (!windowShown()) return timeOutIfLate();
            m_shown = true;
            m_clock.restart();
        }
        reportWatched();
        if (m_done) return;
        while (m_next < m_steps.size()) {
            const QString& step = m_steps[m_next];
            if (!known(step)) return giveUp(QStringLiteral("QUILLO Tamiro: etapa de teste desconhecida: %1").arg(step), step);
            QString said;
            if (!reach(step, said)) return timeOutIfLate();
            ++m_next;
            m_clock.restart();
            std::fprintf(stdout, "QUILLO TEST: %s%s\n", step.toUtf8().constData(), said.toUtf8().constData());
            std::fflush(stdout);
            // A new page lays itself out in the event loop before anything is read from it.
            if (step.startsWith(QLatin1Char('/'))) return;
        }
        m_done = true;
        if (m_watched.empty()) m_poll.stop();
        if (!m_prefix.isEmpty()) writeSnapshot(m_window, m_app, m_prefix);
    }

    // A line for each watched text that came or went since the last poll.
    void reportWatched()
    {
        if (m_watched.empty()) return;
        const QStringList texts = pageTexts(m_window);
        for (auto& [text, wasShown] : m_watched) {
            const bool shown = texts.contains(text);
            if (wasShown == shown) continue;
            wasShown = shown;
            std::fprintf(stdout, "QUILLO TEST: watch=%s %s\n", text.toUtf8().constData(), shown ? "shown" : "gone");
            std::fflush(stdout);
        }
    }

    void timeOutIfLate()
    {
        if (m_clock.elapsed() < kStepDeadlineMs) return;
        const QString missing = m_shown ? m_steps.value(m_next) : QStringLiteral("(a janela na tela)");
        giveUp(QStringLiteral("QUILLO Tamiro: a etapa de teste %1 não chegou em %2 s").arg(missing).arg(kStepDeadlineMs / 1000),
               missing);
    }

    // The snapshot as things are, its report naming the step not reached.
    void giveUp(const QString& why, const QString& missing)
    {
        m_poll.stop();
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        if (!m_prefix.isEmpty()) writeSnapshot(m_window, m_app, m_prefix, missing);
    }

    HostWindow& m_window;
    app::QuilloApp& m_app;
    const QString m_prefix;
    const QStringList m_steps;
    qsizetype m_next = 0;
    bool m_done = false;
    std::vector<std::pair<QString, std::optional<bool>>> m_watched;  // each text and whether it showed at the last poll
    bool m_shown = false;
    QTimer m_poll;
    QElapsedTimer m_clock;  // since the last step reached
};

}  // namespace

void startTestHook(HostWindow& window, app::QuilloApp& app)
{
    const QString prefix = qEnvironmentVariable("QUILLO_TEST_SNAPSHOT");
    if (prefix.isEmpty() && !qEnvironmentVariableIsSet("QUILLO_TEST_STEPS")) return;
    QStringList steps;
    for (const QString& step : qEnvironmentVariable("QUILLO_TEST_STEPS").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const QString trimmed = step.trimmed(); !trimmed.isEmpty()) steps << trimmed;
    new TestSteps(window, app, prefix, steps);
}

}  // namespace quillo::host
