/*
 * Keeps a song board's eight slots as shared pointers, each holding the base preset it came from
 * and that preset's values. assign, clear and the block editor's save callback all replace a whole
 * slot rather than edit it, emit changed, and then save the full board rebuilt by board(). Because
 * a slot is replaced and never mutated, an open editor keeps the values it started with.
 */
#include "features/song_boards/song_board_editor_controller.h"

#include "features/presets/preset_stores.h"
#include "features/song_boards/base_preset_picker.h"

#include <QPointer>

#include <stdexcept>

namespace quillo::app {

SongBoardEditorController::SongBoardEditorController(QuilloSongBoard board, PreferencesStore& preferences,
                                                     QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (board.songSlots[i]) m_slots[i] = std::make_shared<QuilloSongSlot>(std::move(*board.songSlots[i]));
    // The slots now live in m_slots, so m_id is left holding only the id and the song name.
    board.songSlots = {};
    m_id = std::move(board);
}

QuilloSongBoard SongBoardEditorController::board() const
{
    QuilloSongBoard out;
    out.id = m_id.id;
    out.songName = m_id.songName;
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]) out.songSlots[i] = *m_slots[i];
    return out;
}

void SongBoardEditorController::assign(int i, const BasePresetChoice& choice)
{
    // A new slot object is created instead of overwriting the old one, so an editor still holding
    // the old slot is not affected. changed is emitted before persist, so the screen updates even
    // if the save throws.
    m_slots.at(static_cast<std::size_t>(i)) =
        std::make_shared<QuilloSongSlot>(QuilloSongSlot{choice.source, choice.id, choice.name, choice.values.copy()});
    emit changed();
    persist();
}

void SongBoardEditorController::clear(int i)
{
    m_slots.at(static_cast<std::size_t>(i)).reset();
    emit changed();
    persist();
}

SongSlotSetup SongBoardEditorController::fineTune(int i)
{
    const std::shared_ptr<QuilloSongSlot> slot = slotAt(i);
    if (!slot) throw std::logic_error("empty slot");
    SongSlotSetup setup;
    setup.presetName = slot->basePresetName;
    setup.songLabel = m_id.songName + QStringLiteral(" — slot ") + QString::number(i + 1);
    // The block editor keeps the slot it opened on alive, also after a save replaced it.
    setup.values = std::shared_ptr<QuilloPresetValues>(slot, &slot->values);
    // The base source, id and name are captured as they are now. A save rebuilds slot i from them
    // and from the edited values, whatever slot i holds by then.
    setup.onSaveSong = [self = QPointer<SongBoardEditorController>(this), i, source = slot->baseSource,
                        id = slot->basePresetId, name = slot->basePresetName](const QuilloPresetValues& edited) {
        if (!self) throw std::runtime_error("o editor da música foi fechado");
        self->m_slots.at(static_cast<std::size_t>(i)) =
            std::make_shared<QuilloSongSlot>(QuilloSongSlot{source, id, name, edited.copy()});
        emit self->changed();
        self->persist();
    };
    return setup;
}

QString SongBoardEditorController::slotTitle(int i) const
{
    const auto& slot = slotAt(i);
    return slot ? slot->basePresetName : QStringLiteral("Vazio — toque pra escolher");
}

QString SongBoardEditorController::slotSubtitle(int i) const
{
    const auto& slot = slotAt(i);
    if (!slot) return {};
    return slot->baseSource == QuilloSongPresetBaseSource::factory ? QStringLiteral("Factory Preset")
                                                                   : QStringLiteral("My Preset");
}

// The whole board is written on every change, and any exception from the store reaches the caller.
void SongBoardEditorController::persist() { QuilloSongPresetStore(m_preferences).save(board()); }

}  // namespace quillo::app
