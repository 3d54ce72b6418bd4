/*
 * Holds the stored song boards and the loading flag, reading and writing through a
 * QuilloSongPresetStore built on the preferences for each call. reload replaces the list, clears
 * the flag and emits changed. remove reloads after deleting. createNew stores a board but does not
 * reload, so the list catches up when the editor page closes. apply hands the board to the
 * callback and then emits closeRequested.
 */
#include "features/song_boards/song_preset_controller.h"

#include "features/presets/preset_stores.h"

#include <algorithm>

namespace quillo::app {

SongPresetController::SongPresetController(PreferencesStore& preferences, SongBoardPlayer apply, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_apply(std::move(apply))
{
}

void SongPresetController::reload()
{
    // If loadAll throws, the flag and the signal below are never reached.
    m_boards = QuilloSongPresetStore(m_preferences).loadAll();
    m_loading = false;
    emit changed();
}

std::optional<QuilloSongBoard> SongPresetController::createNew(const QString& answer)
{
    // Surrounding spaces are dropped ("  Intro " becomes "Intro"). A blank answer stores nothing.
    const QString name = answer.trimmed();
    if (name.isEmpty()) return std::nullopt;
    QuilloSongBoard board;
    board.id = newQuilloPresetId();
    board.songName = name;
    QuilloSongPresetStore(m_preferences).save(board);
    return board;
}

void SongPresetController::remove(const QuilloSongBoard& board)
{
    QuilloSongPresetStore(m_preferences).remove(board.id);
    reload();
}

void SongPresetController::apply(const QuilloSongBoard& board)
{
    // With no callback the screen still asks to close.
    if (m_apply) m_apply(board);
    emit closeRequested();
}

QString SongPresetController::rowSubtitle(const QuilloSongBoard& board)
{
    // Counts the slots that hold a value: with 3 of 8 filled, the text starts "3/8".
    const auto filled = std::count_if(board.songSlots.begin(), board.songSlots.end(),
                                      [](const auto& slot) { return slot.has_value(); });
    return QStringLiteral("%1/%2 presets definidos — toque pra carregar no Live")
        .arg(filled)
        .arg(board.songSlots.size());
}

}  // namespace quillo::app
