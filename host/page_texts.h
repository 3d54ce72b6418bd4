#pragma once
// For the program's own tests: the texts a page shows, in reading order. Every
// label, button, text field and the current entry of every drop-down, and the
// name of every widget that paints its own text (its accessible name); the
// parts scrolled out of view included, hidden widgets and windows left out.
#include <QStringList>

class QWidget;

namespace quillo::host {

QStringList pageTexts(const QWidget& page);
// The first widget in that order showing exactly `text`; null when none does.
const QWidget* widgetShowing(const QWidget& page, const QString& text);

// The texts of the page's shown labels whose words wrap but whose box is too
// short for their lines in their own font: lines a player cannot read whole.
QStringList cutTexts(const QWidget& page);

}  // namespace quillo::host
