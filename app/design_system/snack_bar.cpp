/*
 * Shows short messages in a frame laid over a host widget, with a single-shot timer that dismisses
 * each one. show records the text, action and close flag, restarts the timer and emits shown even
 * without a host. With no host, the text is kept in m_unseen and shown once setHost receives a
 * window. The frame is built on the first show over a host and built again after the host changes.
 * dismiss clears all message state; triggerAction dismisses before running the action.
 */
#include "design_system/snack_bar.h"

#include "shared/event_guard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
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
    // The old frame is a child of the old host. deleteLater removes it, and the QPointer members
    // for it and its children then read null.
    if (m_bar) m_bar->deleteLater();
    m_bar = nullptr;  // the next message gets a bar over the new host
    m_host = host;
    if (!host) {
        m_timer.stop();
        m_current.clear();
        m_action.reset();
        return;
    }
    // What was said before there was a window (start-up) is shown once there is one.
    if (!m_unseen.isEmpty()) show(std::exchange(m_unseen, QString()));
}

void SnackBar::show(const QString& text, int durationMs) { show(text, durationMs, std::nullopt, false); }

void SnackBar::show(const QString& text, int durationMs, std::optional<SnackAction> action, bool closeButton)
{
    m_current = text;
    m_action = std::move(action);
    m_closeButton = closeButton;
    // A zero or negative duration falls back to kDurationMs, so show(text, 0) stays 4 s.
    // Restarting replaces any running countdown.
    m_timer.start(durationMs > 0 ? durationMs : kDurationMs);
    emit shown(text);
    if (!m_host) {
        m_unseen = text;
        return;
    }
    // The frame and its children are created on demand, and then reused for later messages over
    // the same host.
    if (!m_bar) build();
    m_label->setText(text);
    m_actionButton->setVisible(m_action.has_value());
    if (m_action) m_actionButton->setText(m_action->label);
    m_close->setVisible(closeButton);
    place();
    m_bar->raise();
    m_bar->show();
}

void SnackBar::build()
{
    m_bar = new QFrame(m_host);
    m_bar->setObjectName(QStringLiteral("quilloShortMessage"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);
    m_label = new QLabel(m_bar);
    m_label->setTextFormat(Qt::PlainText);  // messages may carry text from files
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    row->addWidget(m_label, 1);
    m_actionButton = new QPushButton(m_bar);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_actionButton);
    m_close = new QToolButton(m_bar);
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Fechar"));
    m_close->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_close);
    connect(m_actionButton, &QPushButton::clicked, this, guarded("QUILLO UI:", [this] { triggerAction(); }));
    connect(m_close, &QToolButton::clicked, this, &SnackBar::dismiss);
}

bool SnackBar::triggerAction()
{
    if (m_current.isEmpty() || !m_action) return false;
    // The function is moved out first because dismiss resets m_action, which would destroy it.
    // Running it last lets the action show a new message that dismiss does not clear.
    std::function<void()> run = std::move(m_action->run);
    dismiss();
    if (run) run();
    return true;
}

void SnackBar::place()
{
    // Host width minus 32, held between 120 and 560: a host 800 wide gives 560, 400 gives 368, and
    // 100 gives 120.
    const int width = qMax(qMin(m_host->width() - 32, 560), 120);
    m_bar->setFixedWidth(width);
    // Height for width lets the wrapped label get all its lines at the fixed width.
    m_bar->setFixedHeight(m_bar->hasHeightForWidth() ? m_bar->heightForWidth(width) : m_bar->sizeHint().height());
    // Centred across the host and 96 px above its bottom edge.
    m_bar->move((m_host->width() - m_bar->width()) / 2, m_host->height() - m_bar->height() - 96);
}

void SnackBar::dismiss()
{
    m_timer.stop();
    m_current.clear();
    m_unseen.clear();
    m_action.reset();
    if (m_bar) m_bar->hide();
}

}  // namespace quillo::app
