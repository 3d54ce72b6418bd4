#pragma once
// A label that shows its text as given (names typed by the player may hold
// '<' or '&'), styled by a sheet.
#include <QLabel>
#include <QString>

namespace quillo::app {

inline QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

}  // namespace quillo::app
