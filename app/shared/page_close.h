#pragma once
// The control that closes a full page. Whoever lays pages over a screen reads
// it to close the top page with Escape exactly as its own control does.
class QAbstractButton;
class QWidget;

namespace quillo::app {

void setPageCloseControl(QWidget* page, QAbstractButton* control);
// The page's close control; null when it has none (or it has gone).
QAbstractButton* pageCloseControl(const QWidget* page);

}  // namespace quillo::app
