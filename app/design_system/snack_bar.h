#pragma once
// The snack bar: one line of text at the bottom of the window that says the
// short result of an action. It stays 4 s unless the caller gives another
// duration, and a new message replaces the one shown (with its own duration).
// Tests read what is on screen through current().
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace quillo::app {

class SnackBar : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    static SnackBar& shared();

    // The window the messages are shown over; without one they are only
    // announced, and the last of them is shown when a window arrives.
    void setHost(QWidget* host);
    void show(const QString& text, int durationMs = kDurationMs);
    // Takes the message away before its time.
    void dismiss();
    // The message on screen now, empty when none.
    QString current() const { return m_current; }
    // The duration of the message on screen now (0 when none).
    int currentDurationMs() const { return m_current.isEmpty() ? 0 : m_timer.interval(); }
    // The label drawn over the host, while one is shown (tests and screen grabs).
    QLabel* label() const;

signals:
    void shown(const QString& text);

private:
    SnackBar();
    void place();

    QPointer<QWidget> m_host;
    QPointer<QLabel> m_label;
    QTimer m_timer;
    QString m_current;
    QString m_unseen;
};

}  // namespace quillo::app
