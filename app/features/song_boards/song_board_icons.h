#pragma once
// The few symbols of the song-board pages that the design system does not draw.
#include <QIcon>

class QColor;

namespace quillo::app {

enum class SongBoardSymbol { playCircle, edit, remove, clear };

QIcon songBoardIcon(SongBoardSymbol symbol, const QColor& color, int size = 24);

}  // namespace quillo::app
