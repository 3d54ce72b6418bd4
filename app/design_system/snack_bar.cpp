#include "design_system/snack_bar.h"

#include <QLabel>
#include <QWidget>

#include <utility>

namespace quillo::app {

SnackBar& SnackBar::shared()
{
    static SnackBar bar;
    return bar;
}

SnackBar::SnackBar()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDurationMs);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::dismiss);
}

QLabel* SnackBar::label() const { return m_label; }

void SnackBar::setHost(QWidget* host)
{
    if (m_label) m_label->deleteLater();
    m_label = nullptr;  // the next message gets a label over the new host
    m_host = host;
    if (!host) {
        m_timer.stop();
        m_current.clear();
        return;
    }
    // What was said before there was a window (start-up) is shown once there is one.
    if (!m_unseen.isEmpty()) show(std::exchange(m_unseen, QString()));
}

void SnackBar::show(const QString& text, int durationMs)
{
    m_current = text;
    m_timer.start(durationMs > 0 ? durationMs : kDurationMs);
    emit shown(text);
    if (!m_host) {
        m_unseen = text;
        return;
    }
    if (!m_label) {
        m_label = new QLabel(m_host);
        m_label->setObjectName(QStringLiteral("quilloShortMessage"));
        m_label->setTextFormat(Qt::PlainText);  // messages may carry text from files
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignCenter);
    }
    m_label->setText(text);
    place();
    m_label->raise();
    m_label->show();
}

void SnackBar::place()
{
    const int width = qMin(m_host->width() - 32, 560);
    m_label->setFixedWidth(qMax(width, 120));
    m_label->adjustSize();
    m_label->move((m_host->width() - m_label->width()) / 2, m_host->height() - m_label->height() - 96);
}

void SnackBar::dismiss()
{
    m_timer.stop();
    m_current.clear();
    m_unseen.clear();
    if (m_label) m_label->hide();
}

}  // namespace quillo::app
