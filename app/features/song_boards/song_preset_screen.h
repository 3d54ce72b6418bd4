#pragma once
// MÚSICAS: the stored song boards, one row each (tap to load it through the
// opener's callback, edit its slots, delete it), and NOVA MÚSICA to make a new
// one. The logic is SongPresetController's; this page draws it.
#include "features/song_boards/song_board_pages.h"
#include "features/song_boards/song_preset_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;
class SongBoardEditorScreen;

// A turning arc while something loads.
class SongBoardSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SongBoardSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_angle = 0;
};

class SongPresetScreen : public QWidget {
    Q_OBJECT
public:
    SongPresetScreen(QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinetIrs, SongBoardPlayer onPlay,
                     SongBoardPages pages, PreferencesStore& preferences, QWidget* parent = nullptr);

    SongPresetController& controller() const { return *m_controller; }
    QuilloEngineBridge& bridge() const { return m_bridge; }
    QuilloCabinetIrManager& cabinetIrs() const { return m_cabinetIrs; }
    const SongBoardPages& pages() const { return m_pages; }

    // The name dialog NOVA MÚSICA; tests give their own answer.
    void setAskSongName(std::function<std::optional<QString>()> ask) { m_askSongName = std::move(ask); }
    // NOVA MÚSICA: the name, the new board stored, then its editor.
    void createNew();
    // The editor of `board` as a full page; the list is read again once it closes.
    void openEditor(const QuilloSongBoard& board);
    // The editor page opened last, while it is shown.
    SongBoardEditorScreen* editorPage() const;

    QWidget* spinner() const { return m_spinner; }
    QWidget* emptyBlock() const { return m_empty; }
    QPushButton* newButton() const { return m_new; }
    QToolButton* backButton() const { return m_back; }
    // One row per board, in the list's order.
    QList<QWidget*> boardRows() const { return m_rows; }
    QToolButton* editButton(int row) const;
    QToolButton* deleteButton(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeNewButton();

    QuilloEngineBridge& m_bridge;
    QuilloCabinetIrManager& m_cabinetIrs;
    SongBoardPages m_pages;
    SongPresetController* m_controller;
    std::function<std::optional<QString>()> m_askSongName;
    QToolButton* m_back = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QPushButton* m_new = nullptr;
    QList<QWidget*> m_rows;
    QPointer<SongBoardEditorScreen> m_editor;
};

// What a song page uses when its opener gave no page functions: the page laid
// over the host's window, closed by hiding and deleting it.
SongBoardPages songBoardPagesOrDefault(SongBoardPages pages, QWidget* host);

}  // namespace quillo::app
