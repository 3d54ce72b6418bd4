#pragma once
// The element around everything the router shows, where a tone pack handed to
// the program from outside would come in. It shows its child unchanged. It
// asks the platform hook for a pending pack once after the first frame and at
// every incoming-pack signal; a pack found waits for a screen where an import
// is safe (the profile, the studio, the settings) and then opens the import
// preview. On the live screen it only offers, once per pack, a notice with
// "VER", which goes to the profile. While the gate is hidden a pack is left
// with the hook, and asked for again once it shows. Packs come from the desktop: a path on the
// program's command line, or one a second start of the program hands over;
// the program puts each into the inbox (quilloHandIncomingPack), and the hook
// takes them out, oldest first.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillo::app {

class AppRouter;

// The platform hook: the oldest pack handed over from outside and not yet
// taken, or none.
std::optional<QString> quilloTakeIncomingPack();
// Puts a pack handed over from outside into the inbox and raises the signal,
// so a gate that is shown asks the hook at once (one made later asks after its
// first frame). UI thread only.
void quilloHandIncomingPack(const QString& path);

// The application-wide "a pack may be waiting" signal; the gate asks the hook again.
class QuilloIncomingPackSignal : public QObject {
    Q_OBJECT
public:
    static QuilloIncomingPackSignal& shared();
    void raise() { emit raised(); }
signals:
    void raised();
};

class QuilloIncomingPackGate : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<std::optional<QString>()> hook = &quilloTakeIncomingPack;
        // Opens the import preview for `path` in `context`; true when imported.
        std::function<bool(QWidget* context, const QString& path)> openImport;
        int tickMs = 500;
    };

    static constexpr const char* kLiveNotice =
        "Som da QUILLO recebido. Toque em VER para importar (o som de agora não muda).";

    // `child` may be null: the gate then holds an empty box of zero size.
    QuilloIncomingPackGate(AppRouter& router, QWidget* child, QWidget* parent = nullptr);
    QuilloIncomingPackGate(AppRouter& router, QWidget* child, Options options, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    std::optional<QString> pending() const { return m_pending; }
    bool running() const { return m_running; }
    bool timerActive() const { return m_timer.isActive(); }
    // The timer's ticks so far (tests wait on it).
    int ticks() const { return m_ticks; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetch();
    void tryRun();
    void warnOnLive();
    void openPending();

    AppRouter& m_router;
    QWidget* m_child;
    Options m_options;
    QTimer m_timer;
    std::optional<QString> m_pending;
    bool m_running = false;
    bool m_warned = false;
    bool m_askAgain = false;  // a signal came while a pack was still waiting, or the gate was hidden
    bool m_started = false;
    int m_ticks = 0;
};

}  // namespace quillo::app
