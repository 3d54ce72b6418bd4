#pragma once
// The song pages that the live screen opens, in their least form until the
// songs feature is built: each page shows its title and a close button, and
// each keeps what it was opened with,
// so the opener's wiring can be checked (and a song board played through it).
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillo::app {

class QuilloSongBoard;

using SongBoardPlayer = std::function<void(const QuilloSongBoard&)>;

// A full page with a title and FECHAR.
class SongStandInPage : public QWidget {
    Q_OBJECT
public:
    explicit SongStandInPage(const QString& title, QWidget* parent = nullptr);

signals:
    void closeRequested();
};

// "SONG": songs, set lists and backing tracks. Takes no arguments.
class SongPlaybackScreen : public SongStandInPage {
    Q_OBJECT
public:
    explicit SongPlaybackScreen(QWidget* parent = nullptr);
};

}  // namespace quillo::app
