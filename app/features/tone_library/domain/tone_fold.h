#pragma once
// Accent folding for searching and comparing labels: the Portuguese (and a few
// neighbouring) accented letters become their plain letters, then everything
// is lower-cased without regard to any locale. Letters outside the table keep
// their marks: Ø folds to ø, not to o.
#include <QString>

namespace quillo::app {

QString toneFold(const QString& text);

}  // namespace quillo::app
