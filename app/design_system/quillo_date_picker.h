#pragma once
// The date picker: a month calendar in a dialog, with the first and last
// dates it offers; the initial date is moved into that range (a stored date
// may lie outside it). OK gives the chosen date, Cancel or closing gives none.
#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

namespace quillo::app {

class QuilloDatePickerDialog : public QDialog {
    Q_OBJECT
public:
    QuilloDatePickerDialog(QDate initial, QDate first, QDate last, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    QDate selectedDate() const;

private:
    QCalendarWidget* m_calendar;
};

std::optional<QDate> askDate(QWidget* parent, QDate initial, QDate first, QDate last);

}  // namespace quillo::app
