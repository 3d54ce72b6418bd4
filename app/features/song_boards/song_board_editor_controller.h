#pragma once
// The song board editor's state: the board's eight slots. Every change (a base
// preset chosen, a slot cleared, SALVAR MÚSICA in the block editor) is shown
// at once and saves the whole board; a failed save reaches the caller and the
// slot keeps its new content on screen.
#include "features/presets/user_preset.h"
#include "features/song_boards/song_board_pages.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace quillo::app {

class PreferencesStore;
struct BasePresetChoice;

class SongBoardEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 8;

    SongBoardEditorController(QuilloSongBoard board, PreferencesStore& preferences, QObject* parent = nullptr);

    const QString& songName() const { return m_id.songName; }
    PreferencesStore& preferences() const { return m_preferences; }
    // Slot i, null when empty.
    const std::shared_ptr<QuilloSongSlot>& slotAt(int i) const { return m_slots.at(static_cast<std::size_t>(i)); }
    // The board as it would be saved now.
    QuilloSongBoard board() const;

    // Puts a new slot from `choice` into slot i (a filled slot is replaced) and saves.
    void assign(int i, const BasePresetChoice& choice);
    // Empties slot i and saves.
    void clear(int i);
    // The block editor on filled slot i: its own values edited in place;
    // SALVAR MÚSICA puts a copy of them, under the slot's base preset as it
    // was now, into slot i and saves.
    SongSlotSetup fineTune(int i);

    // The row texts: the name or "Vazio — toque pra escolher"; "Factory Preset", "My Preset" or nothing.
    QString slotTitle(int i) const;
    QString slotSubtitle(int i) const;

signals:
    void changed();

private:
    void persist();

    QuilloSongBoard m_id;  // the board's id and song name (its slots are m_slots)
    PreferencesStore& m_preferences;
    std::array<std::shared_ptr<QuilloSongSlot>, kSlots> m_slots;
};

}  // namespace quillo::app
