/*
 * Wraps a calendar widget in a dialog limited to a date range. askDate runs it modally and returns
 * the selected date only when it is accepted. Activating a day, by double-click or Enter, accepts
 * at once, just like OK.
 */
#include "design_system/quillo_date_picker.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillo::app {

QuilloDatePickerDialog::QuilloDatePickerDialog(QDate initial, QDate first, QDate last, QWidget* parent)
    : QDialog(parent), m_calendar(new QCalendarWidget(this))
{
    setStyleSheet(QStringLiteral("QDialog { background: #161A22; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 8);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(first, last);
    // std::max keeps clamp's upper bound from falling below its lower one: when last is before
    // first, the initial date becomes first.
    m_calendar->setSelectedDate(std::clamp(initial, first, std::max(first, last)));
    column->addWidget(m_calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    column->addWidget(buttons);
}

QDate QuilloDatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

std::optional<QDate> askDate(QWidget* parent, QDate initial, QDate first, QDate last)
{
    QuilloDatePickerDialog dialog(initial, first, last, parent);
    // Cancel, Escape and closing the window all reject, which gives no date.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedDate();
}

}  // namespace quillo::app
