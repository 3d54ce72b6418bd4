#pragma once
// The short on-screen message at the bottom of the window: it stays 4 s, and a
// new message replaces the one shown.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace quillo::app {

class ShortMessages : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    static ShortMessages& shared();

    // The window the messages are shown over; without one they are only announced.
    void setHost(QWidget* host);
    void show(const QString& text);
    // The message on screen now, empty when none.
    QString current() const { return m_current; }

signals:
    void shown(const QString& text);

private:
    ShortMessages();
    void hide();

    QPointer<QWidget> m_host;
    QPointer<QLabel> m_label;
    QTimer m_timer;
    QString m_current;
};

}  // namespace quillo::app
