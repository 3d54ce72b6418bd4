/*
 * Builds a modal dialog that pairs one show with a date and hands the pair to a caller-supplied
 * store, plus a helper that runs it. The constructor fills a combo box from `m_shows` and a date
 * button that shows `m_when`; the date button goes through `m_pickDate`, and Confirm through
 * `m_store`. `m_when` starts as the opening moment and changes only when a date is picked. The
 * dialog accepts only after the store's future finishes without an exception.
 */
#include "features/profile/presentation/schedule_show_dialog.h"

#include "design_system/quillo_date_picker.h"
#include "l10n/quillo_strings.h"
#include "shared/event_guard.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {

ScheduleShowDialog::ScheduleShowDialog(QList<Show> shows, QDateTime now, const QuilloStrings& strings, Store store,
                                       PickDate pickDate, QWidget* parent)
    : QDialog(parent),
      m_shows(std::move(shows)),
      m_now(std::move(now)),
      m_when(m_now),
      m_store(std::move(store)),
      m_pickDate(pickDate ? std::move(pickDate) : PickDate([this](QDate initial, QDate first, QDate last) {
          return askDate(this, initial, first, last);
      }))
{
    setWindowTitle(strings.scheduleDate);
    setObjectName(QStringLiteral("scheduleShowDialog"));
    setStyleSheet(QStringLiteral("QDialog#scheduleShowDialog { background: #161A22; }"
                                 "QComboBox { background: #0F1218; color: white; border: 1px solid #2A3140; border-radius: 8px; padding: 6px 10px; min-height: 24px; }"
                                 "QComboBox QAbstractItemView { background: #161A22; color: white; selection-background-color: #FF6A2B; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    auto* title = new QLabel(strings.scheduleDate, this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: 700; font-size: 17px;"));
    column->addWidget(title);

    m_showBox = new QComboBox(this);
    for (const Show& show : m_shows) m_showBox->addItem(show.name);  // item texts are plain
    // Index 0 is the newest show, since callers pass the list newest first.
    m_showBox->setCurrentIndex(0);
    column->addWidget(m_showBox);

    m_dateButton = new QPushButton(this);
    m_dateButton->setMinimumHeight(40);
    m_dateButton->setStyleSheet(QStringLiteral("QPushButton { color: #FF6A2B; font-weight: 700; background: transparent;"
                                               " border: 1px solid #FF6A2B; border-radius: 8px; padding: 0 14px; }"));
    connect(m_dateButton, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { this->pickDate(); }));
    column->addWidget(m_dateButton);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(strings.cancel, this);
    m_confirm = new QPushButton(strings.confirm, this);
    m_cancel->setAutoDefault(false);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: #C9CFDB; background: transparent; border: none; padding: 8px 12px; font-weight: 600; }"));
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #FF6A2B; border: none; border-radius: 8px; padding: 8px 16px; font-weight: 700; }"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, guarded("QUILLO PERFIL:", [this] { confirm(); }));
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    column->addLayout(actions);
    setMinimumWidth(340);
    // Puts the opening date on the button before the dialog is first shown.
    showDate();
}

std::int64_t ScheduleShowDialog::chosenShowId() const
{
    const int index = m_showBox->currentIndex();
    return m_shows.at(index < 0 ? 0 : index).id;  // an empty pick keeps the first
}

void ScheduleShowDialog::showDate()
{
    const QDate date = m_when.date();
    // Day, month and year are joined with slashes and no zero padding, so a single-digit day or
    // month shows as one digit.
    m_dateButton->setText(QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year()));
}

void ScheduleShowDialog::pickDate()
{
    // The picker is limited to today through 730 days after the opening moment.
    const auto picked = m_pickDate(m_when.date(), firstDate(), lastDate());
    if (!picked) return;
    // A picked day replaces the time of day with midnight; if no date is ever picked, the opening
    // moment is stored with its full time.
    m_when = picked->startOfDay();
    showDate();
}

void ScheduleShowDialog::confirm()
{
    // Disabling Confirm keeps a second tap from starting another store while one is pending; both
    // outcomes turn it back on.
    m_confirm->setEnabled(false);
    // The continuation is tied to `this`, so it runs on the dialog's thread and not after the
    // dialog is gone.
    m_store(chosenShowId(), m_when).then(this, [this](QFuture<void> done) {
        m_confirm->setEnabled(true);
        try {
            // Rethrows any exception the store's future carries, which sends the failure into the
            // catch below.
            done.waitForFinished();
        } catch (const std::exception& e) {
            qWarning().noquote() << "QUILLO PERFIL: data não gravada:" << e.what();
            return;  // the dialog stays open with its choices
        }
        // `m_stored` is set before `accept()` so that the caller, once `exec()` returns, sees that
        // the save went through.
        m_stored = true;
        emit scheduled();
        accept();
    });
}

}  // namespace quillo::app

#include "shared/short_messages.h"

namespace quillo::app {

void showScheduleShowDialog(QWidget* context, const QList<Show>& shows, const QuilloStrings& strings, QDateTime now,
                            ScheduleShowDialog::Store store, std::function<void()> afterScheduled)
{
    if (shows.isEmpty()) {
        SnackBar::shared().show(strings.noSetlistsYet);
        return;
    }
    // Passing `{}` as the picker selects the default date picker. `exec()` blocks in its own event
    // loop until Cancel, close, or a successful Confirm.
    ScheduleShowDialog dialog(shows, std::move(now), strings, std::move(store), {}, context);
    // The callback needs both an accepted result and a completed store, and it is skipped when
    // none was given.
    if (dialog.exec() == QDialog::Accepted && dialog.stored() && afterScheduled) afterScheduled();
}

}  // namespace quillo::app
