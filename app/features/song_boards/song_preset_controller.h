#pragma once
// MÚSICAS, the song boards screen's state: the stored boards and whether they
// are still loading. Creating, deleting and leaving the editor reload the list
// from the store; a tapped board goes to the opener's callback, and the screen
// closes once the callback has returned. A failure (a list that cannot be
// read, a save, the callback) reaches the caller and changes nothing shown:
// the spinner stays, the list stays, the screen stays open.
#include "features/presets/user_preset.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

class PreferencesStore;

using SongBoardPlayer = std::function<void(const QuilloSongBoard&)>;

class SongPresetController : public QObject {
    Q_OBJECT
public:
    SongPresetController(PreferencesStore& preferences, SongBoardPlayer apply, QObject* parent = nullptr);

    const QList<QuilloSongBoard>& boards() const { return m_boards; }
    bool isLoading() const { return m_loading; }
    PreferencesStore& preferences() const { return m_preferences; }

    // Reads the stored list; throws when it cannot be read (the spinner stays).
    void reload();
    // A new board named `answer` (trimmed), stored with eight empty slots;
    // nothing for a blank answer.
    std::optional<QuilloSongBoard> createNew(const QString& answer);
    void remove(const QuilloSongBoard& board);
    // Hands `board` to the opener and then asks for the screen to close.
    void apply(const QuilloSongBoard& board);

    // "<filled>/<slots> presets definidos — toque pra carregar no Live"
    static QString rowSubtitle(const QuilloSongBoard& board);

signals:
    void changed();
    void closeRequested();

private:
    PreferencesStore& m_preferences;
    SongBoardPlayer m_apply;
    QList<QuilloSongBoard> m_boards;
    bool m_loading = true;
};

}  // namespace quillo::app
