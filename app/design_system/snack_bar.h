#pragma once
// The snack bar: one line of text at the bottom of the window that says the
// short result of an action. It stays 4 s unless the caller gives another
// duration, and a new message replaces the one shown (with its own duration).
// A message may carry one action button (its tap runs the action and takes
// the message away) and a close button. Tests read what is on screen through
// current() and tap through triggerAction().
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace quillo::app {

struct SnackAction {
    QString label;
    std::function<void()> run;
};

class SnackBar : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    static SnackBar& shared();

    // The window the messages are shown over; without one they are only
    // announced, and the last of them is shown when a window arrives.
    void setHost(QWidget* host);
    void show(const QString& text, int durationMs = kDurationMs);
    void show(const QString& text, int durationMs, std::optional<SnackAction> action, bool closeButton);
    // Takes the message away before its time.
    void dismiss();
    // The message on screen now, empty when none.
    QString current() const { return m_current; }
    // The duration of the message on screen now (0 when none).
    int currentDurationMs() const { return m_current.isEmpty() ? 0 : m_timer.interval(); }
    // The action's label of the message on screen now, empty when none.
    QString currentAction() const { return m_current.isEmpty() || !m_action ? QString() : m_action->label; }
    bool currentHasCloseButton() const { return !m_current.isEmpty() && m_closeButton; }
    // The action's tap: the message goes, then the action runs. False when there is none.
    bool triggerAction();
    // The label drawn over the host, while one is shown (tests and screen grabs).
    QLabel* label() const;

signals:
    void shown(const QString& text);

private:
    SnackBar();
    void build();
    void place();

    QPointer<QWidget> m_host;
    QPointer<QFrame> m_bar;
    QPointer<QLabel> m_label;
    QPointer<QPushButton> m_actionButton;
    QPointer<QToolButton> m_close;
    QTimer m_timer;
    QString m_current;
    QString m_unseen;
    std::optional<SnackAction> m_action;
    bool m_closeButton = false;
};

}  // namespace quillo::app
