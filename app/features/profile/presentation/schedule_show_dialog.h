#pragma once
// The schedule dialog: pick one show and a date; Confirm stores it. It opens
// with the newest show and the moment it was opened, so confirming at once
// stores that moment. The date picker offers today to 730 days ahead. A
// failing store leaves the dialog open with its choices.
#include "features/song_library/domain/song_library_records.h"

#include <QDateTime>
#include <QDialog>
#include <QFuture>
#include <QList>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

namespace quillo::app {

struct QuilloStrings;

class ScheduleShowDialog : public QDialog {
    Q_OBJECT
public:
    using Store = std::function<QFuture<void>(std::int64_t showId, const QDateTime& when)>;
    using PickDate = std::function<std::optional<QDate>(QDate initial, QDate first, QDate last)>;

    // `shows` newest first, not empty; `now` is the moment of opening.
    ScheduleShowDialog(QList<Show> shows, QDateTime now, const QuilloStrings& strings, Store store,
                       PickDate pickDate = {}, QWidget* parent = nullptr);

    std::int64_t chosenShowId() const;
    QDateTime chosenDateTime() const { return m_when; }
    QDate firstDate() const { return m_now.date(); }
    QDate lastDate() const { return m_now.addDays(730).date(); }

    QComboBox* showBox() const { return m_showBox; }
    QPushButton* dateButton() const { return m_dateButton; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Stored once confirmed and saved (tests).
    bool stored() const { return m_stored; }

signals:
    void scheduled();

private:
    void pickDate();
    void confirm();
    void showDate();

    QList<Show> m_shows;
    QDateTime m_now;
    QDateTime m_when;
    Store m_store;
    PickDate m_pickDate;
    QComboBox* m_showBox;
    QPushButton* m_dateButton;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    bool m_stored = false;
};

}  // namespace quillo::app

namespace quillo::app {

// Opens the dialog over `context` for `shows` (newest first) and runs it; with
// no show, says "Nenhum setlist ainda" on the snack bar instead.
void showScheduleShowDialog(QWidget* context, const QList<Show>& shows, const QuilloStrings& strings, QDateTime now,
                            ScheduleShowDialog::Store store, std::function<void()> afterScheduled = {});

}  // namespace quillo::app
