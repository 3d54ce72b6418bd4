#pragma once
// The stores of the user presets and the song boards: each list is one compact
// JSON array in the preferences, rewritten whole at every change and then
// mirrored into the preset vault. They keep no state: every operation reads the
// preferences anew. Each read-change-write runs under the preset lists' lock,
// so two saves that overlap (the ready-made seeding and the user, the vault's
// restore) never lose one another.
//
// A stored list that is not a JSON array makes loadAll throw
// (QuilloFormatError or QuilloJsonTextError), and save and delete then write
// nothing. One entry that cannot be read hides nothing else: loadAll skips it
// (and says so on screen, once per stored text), save and delete keep it in
// the stored text exactly as it was.
#include "features/presets/user_preset.h"
#include "shared/shared_provider.h"

#include <QFuture>
#include <QList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillo::app {

class PreferencesStore;

// A save refused because the preferences would grow past what they read back;
// nothing was written. Its message is for the screen.
class QuilloPresetListsTooLarge : public std::runtime_error {
public:
    QuilloPresetListsTooLarge();
};

class QuilloUserPresetStore {
public:
    explicit QuilloUserPresetStore(PreferencesStore& preferences);
    QuilloUserPresetStore();  // the application's preferences

    QList<QuilloUserPreset> loadAll() const;
    // Stores a copy of `values` under `existingId`, or a new id (the current
    // time in microseconds); the saved preset moves to the end of the list.
    QuilloUserPreset save(const QString& name, const QuilloPresetValues& values,
                          const std::optional<QString>& cabinetIrId = std::nullopt,
                          const std::optional<QString>& existingId = std::nullopt);
    void remove(const QString& id);  // "delete"
    // Each preset as save with its own id would store it, in order, in one write.
    void saveAll(const QList<QuilloUserPreset>& presets);

    // The vault mirror of the last write (completes when the file is written).
    QFuture<void> lastMirror() const { return m_lastMirror; }
    PreferencesStore& preferences() const { return m_preferences; }

private:
    PreferencesStore& m_preferences;
    QFuture<void> m_lastMirror;
};

class QuilloSongPresetStore {
public:
    explicit QuilloSongPresetStore(PreferencesStore& preferences);
    QuilloSongPresetStore();

    QList<QuilloSongBoard> loadAll() const;
    // Replaces the board with the same id (it moves to the end) or adds it.
    void save(const QuilloSongBoard& board);
    void remove(const QString& id);
    // Each board as save would store it, in order, in one write.
    void saveAll(const QList<QuilloSongBoard>& boards);

    QFuture<void> lastMirror() const { return m_lastMirror; }

private:
    PreferencesStore& m_preferences;
    QFuture<void> m_lastMirror;
};

// The song boards for the screens that list them next to songs: loaded from
// the store when first read, dropped when no shown screen watches it any more,
// so the next reader sees the boards saved meanwhile. A list that cannot be
// read reaches the reader as the store's error.
using QuilloSongBoardsProvider = SharedProvider<QList<QuilloSongBoard>>;
QuilloSongBoardsProvider& quilloSongBoardsProvider();

// The user presets and the song boards each put last in their list (as
// saveAll does) in one write of the preferences: both lists change, or
// neither. Throws as the stores' saves do. Without `mirrorToVault` the preset
// vault keeps its copy until quilloMirrorPresetListsToVault (a change that may
// still be taken back).
void quilloPutPresetsAndBoardsLast(PreferencesStore& preferences, const QList<QuilloUserPreset>& presets,
                                   const QList<QuilloSongBoard>& boards, bool mirrorToVault = true);
// Queues the vault's copy of both lists as the preferences hold them now; never throws.
void quilloMirrorPresetListsToVault(const PreferencesStore& preferences);
// Whether that write would fit within the preferences' size limit; nothing changes.
bool quilloPresetsAndBoardsFit(PreferencesStore& preferences, const QList<QuilloUserPreset>& presets,
                               const QList<QuilloSongBoard>& boards);

// The two lists exactly as stored (nothing for one never stored), to be put
// back as they were when a change to both has to be taken back.
struct QuilloStoredPresetLists {
    std::optional<std::string> presets;
    std::optional<std::string> boards;
    bool operator==(const QuilloStoredPresetLists&) const = default;
};
QuilloStoredPresetLists quilloStoredPresetLists(const PreferencesStore& preferences);
// Puts both lists back as `lists` holds them: at once in memory, and on disk
// in one write (a list that was never stored is taken out again). The vault is
// left alone: the change taken back never reached it. Throws when the
// preferences could not be written; memory holds the lists put back all the same.
void quilloPutBackPresetLists(PreferencesStore& preferences, const QuilloStoredPresetLists& lists);

// A new preset id: the decimal microseconds since the epoch, never equal to
// one given before in this run (two saves in the same microsecond stay apart).
QString newQuilloPresetId();

}  // namespace quillo::app
