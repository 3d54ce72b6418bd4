#pragma once
// The show songs sheet: the show's name and date, the hint, and every song of
// its set list with a preview tap, the presets of its song board and "Tocar
// Agora". It draws its controller; showShowSongsSheet opens it on a sheet
// (35-90 % of the height, 60 % at first).
#include "features/profile/presentation/show_songs_sheet_controller.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace quillo::app {

class ShowSongsSheet : public QWidget {
    Q_OBJECT
public:
    // Says that the song has no board; the application's dialog by default.
    using NoBoardNotice = std::function<void(QWidget* parent)>;

    ShowSongsSheet(std::optional<QDateTime> scheduledAt, std::int64_t showId, QString showName, SongBoardPlayer onPlayNow,
                   ShowSongsSheetSources sources, QWidget* parent = nullptr);

    ShowSongsSheetController& controller() const { return *m_controller; }
    std::int64_t showId() const { return m_controller->showId(); }
    const QString& showName() const { return m_controller->showName(); }
    const std::optional<QDateTime>& scheduledAt() const { return m_controller->scheduledAt(); }
    const SongBoardPlayer& onPlayNow() const { return m_controller->onPlayNow(); }

    void setNoBoardNotice(NoBoardNotice notice) { m_noBoardNotice = std::move(notice); }
    // The texts on the sheet, top to bottom (tests).
    QStringList visibleTexts() const;
    // Taps on row `index` (0-based): its title (preview) and its "Tocar Agora".
    void tapPreview(int index);
    void tapPlayNow(int index);

private:
    void redraw();
    void playNow(const std::optional<QuilloSongBoard>& board);

    ShowSongsSheetController* m_controller;
    NoBoardNotice m_noBoardNotice;
    QLabel* m_name;
    QLabel* m_date;
    QLabel* m_hint;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
};

// The dialog "Song Board não definido" with its one button "Fechar".
void showNoSongBoardDialog(QWidget* parent);

// The sheet over `context`, on the program's providers; null when `context` is not shown.
ShowSongsSheet* showShowSongsSheet(QWidget* context, std::optional<QDateTime> scheduledAt, std::int64_t showId,
                                   const QString& showName, SongBoardPlayer onPlayNow = {});

}  // namespace quillo::app
