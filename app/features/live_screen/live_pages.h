#pragma once
// Full pages the live screen opens above itself (block editor, tuner, song
// pages): through the application's router when there is one, else laid over
// the screen's window. `onClosed` runs once the page has gone, however it went.
#include <QString>

#include <functional>

class QWidget;

namespace quillo::app {

void pushLivePage(QWidget* host, QWidget* page, std::function<void()> onClosed);
// Closes a page shown by pushLivePage (its back arrow).
void closeLivePage(QWidget* page);
// `content` under a bar with a back arrow and `title`.
QWidget* livePageWithBackBar(const QString& title, QWidget* content);

}  // namespace quillo::app
