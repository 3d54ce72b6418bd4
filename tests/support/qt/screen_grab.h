#pragma once
// Screen grabs for review: a test lays a widget out offscreen at a given size
// with the bundled font and writes it as a PNG into <build folder>/screens, where
// a reviewer opens it. Grabs are looked at, never compared pixel by pixel.
#include <QSize>
#include <QString>

class QWidget;

namespace quillo::test {

// <build folder>/screens, created when missing.
QString screenGrabFolder();

// Registers the bundled font from the program folder's data/ and makes it the
// application's font (once per process). False when the font files are missing.
bool useBundledFont();

// Shows `widget` at `size`, lets its layouts and pending events settle, and
// writes <screenGrabFolder()>/<name>.png. Gives the file's path, or an empty
// text (and a failed expectation) when it could not be written.
QString grabPng(QWidget& widget, const QString& name, QSize size);

}  // namespace quillo::test
