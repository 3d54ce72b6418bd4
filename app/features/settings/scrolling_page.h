#pragma once
// The settings and credits pages' frame: the page colour, one vertically
// scrolling column with the pages' margins.
class QVBoxLayout;
class QWidget;

namespace quillo::app {

// Makes `screen` a page and gives the column its contents go into.
QVBoxLayout* makeScrollingPage(QWidget& screen);

}  // namespace quillo::app
