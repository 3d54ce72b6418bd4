#pragma once
// The song pages that the live screen opens, in their least form until the
// songs feature is built: each page shows its title and a close button, the
// show's sheet shows the show's name, and each keeps what it was opened with,
// so the opener's wiring can be checked (and a song board played through it).
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;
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

// "MÚSICAS": the stored song boards; a chosen board is played through `onPlay`.
class SongPresetScreen : public SongStandInPage {
    Q_OBJECT
public:
    SongPresetScreen(QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinetIrs, SongBoardPlayer onPlay,
                     QWidget* parent = nullptr);
    QuilloEngineBridge& bridge() const { return m_bridge; }
    QuilloCabinetIrManager& cabinetIrs() const { return m_cabinetIrs; }
    const SongBoardPlayer& onPlay() const { return m_onPlay; }

private:
    QuilloEngineBridge& m_bridge;
    QuilloCabinetIrManager& m_cabinetIrs;
    SongBoardPlayer m_onPlay;
};

// The content of the show's song sheet, with what it was opened with.
class ShowSongsSheet : public QWidget {
    Q_OBJECT
public:
    ShowSongsSheet(std::optional<QDateTime> scheduledAt, std::int64_t showId, QString showName, SongBoardPlayer onPlayNow,
                   QWidget* parent = nullptr);
    const std::optional<QDateTime>& scheduledAt() const { return m_scheduledAt; }
    std::int64_t showId() const { return m_showId; }
    const QString& showName() const { return m_showName; }
    const SongBoardPlayer& onPlayNow() const { return m_onPlayNow; }

private:
    std::optional<QDateTime> m_scheduledAt;
    std::int64_t m_showId;
    QString m_showName;
    SongBoardPlayer m_onPlayNow;
};

// The modal sheet of a show's songs over `context`; null when `context` is not shown.
ShowSongsSheet* showShowSongsSheet(QWidget* context, std::optional<QDateTime> scheduledAt, std::int64_t showId,
                                   const QString& showName, SongBoardPlayer onPlayNow);

}  // namespace quillo::app
