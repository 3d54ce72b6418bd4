#pragma once
// The views of the SONG screen's shows and set list, drawn from
// SongShowsController: the "SHOWS" page, the "SETLIST" tab and its two
// sheets ("TROCAR MÚSICA", "SELECIONAR SONG BOARD").
#include "features/song_engine/song_shows_controller.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace quillo::app {

// Asks for a date in [first, last], starting at initial; none when cancelled.
using AskDate = std::function<std::optional<QDate>(QWidget* parent, QDate initial, QDate first, QDate last)>;

class SongShowsPage : public QWidget {
    Q_OBJECT
public:
    SongShowsPage(SongShowsController& shows, AskDate askDate, QWidget* parent);

signals:
    void closeRequested();

private:
    void refresh();

    SongShowsController& m_shows;
    AskDate m_askDate;
    QLineEdit* m_name = nullptr;
    QPushButton* m_date = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    QString m_shown;
};

class SetlistTab : public QWidget {
    Q_OBJECT
public:
    // `play` selects a track for playback; `sheetHost` holds the sheets.
    SetlistTab(SongShowsController& shows, std::function<void(const LibraryTrack&)> play, QWidget* sheetHost,
               QWidget* parent);
    QListWidget* list() const { return m_list; }

private:
    void refresh();

    SongShowsController& m_shows;
    std::function<void(const LibraryTrack&)> m_play;
    QWidget* m_sheetHost;
    QWidget* m_note = nullptr;
    QWidget* m_content = nullptr;
    QLineEdit* m_order = nullptr;
    QWidget* m_orderError = nullptr;
    QListWidget* m_list = nullptr;
    QString m_shown;
};

void openReplaceSheet(QWidget* host, SongShowsController& shows, const SetlistItem& item);
void openSongBoardSheet(QWidget* host, SongShowsController& shows, const SetlistItem& item);

}  // namespace quillo::app
