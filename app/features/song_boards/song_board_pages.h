#pragma once
// How the song-board pages reach the pages around them. Whoever opens the song
// boards screen gives these (the live screen, the studio): the pages include no
// block editor and know nothing of the router, and a test gives its own.
#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;
class QuilloPresetValues;

// The block editor opened on one slot of a song board.
struct SongSlotSetup {
    QString presetName;                     // the slot's base preset name
    QColor accent{0xFF2BD991u};             // the song boards' green
    QString songLabel;                      // "<songName> — slot <n>"
    // SALVAR MÚSICA: stores the edited values in the slot.
    std::function<void(const QuilloPresetValues&)> onSaveSong;
    std::shared_ptr<QuilloPresetValues> values;  // edited in place while the editor is open
};

struct SongBoardPages {
    // Shows a full page above the current one; `onClosed` runs once it has gone.
    std::function<void(QWidget* page, std::function<void()> onClosed)> push;
    // Closes a page shown through `push`.
    std::function<void(QWidget* page)> close;
    // Builds the block editor page for a slot, not yet shown.
    std::function<QWidget*(QuilloEngineBridge&, QuilloCabinetIrManager&, const SongSlotSetup&)> slotSetup;
};

}  // namespace quillo::app
