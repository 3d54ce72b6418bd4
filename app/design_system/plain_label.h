#pragma once
// A label that shows its text as given (names typed by the player may hold
// '<' or '&'), styled by a sheet.
#include <QColor>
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

// Gives a label a font size, weight and colour.
inline void styleLabel(QLabel* l, int pointSize, bool bold, const QColor& color)
{
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
}

// The same, styled by font size, weight and colour.
inline QLabel* plainLabel(const QString& text, QWidget* parent, int pointSize, bool bold, const QColor& color)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    styleLabel(l, pointSize, bold, color);
    return l;
}

}  // namespace quillo::app
