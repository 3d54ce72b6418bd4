#pragma once
// The song board editor: the song's name, one line of help and the eight slot
// rows. A tap on a row chooses its base preset (ESCOLHER PRESET BASE); a
// filled row also fine-tunes its values in the block editor or clears them.
// The logic is SongBoardEditorController's; this page draws it.
#include "features/song_boards/base_preset_picker.h"
#include "features/song_boards/song_board_editor_controller.h"
#include "features/song_boards/song_board_pages.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace quillo::app {

class QuilloCabinetIrManager;
class QuilloEngineBridge;

class SongBoardEditorScreen : public QWidget {
    Q_OBJECT
public:
    SongBoardEditorScreen(QuilloSongBoard board, QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinetIrs,
                          SongBoardPages pages, PreferencesStore& preferences, QWidget* parent = nullptr);

    SongBoardEditorController& controller() const { return *m_controller; }
    QToolButton* backButton() const { return m_back; }

    // A tap on row i: the picker, whose choice fills the slot.
    void assignSlot(int i);
    // "Ajustar parâmetros" on row i: the block editor on the slot's values.
    void fineTuneSlot(int i);
    // The picker opened last, while it is shown; the block editor likewise.
    BasePresetPickerSheet* picker() const { return m_picker; }
    QWidget* setupPage() const { return m_setup; }

    QWidget* slotRow(int i) const { return m_rows.at(i); }
    QLabel* slotTitle(int i) const { return m_titles.at(i); }
    QLabel* slotSubtitle(int i) const { return m_subtitles.at(i); }
    QToolButton* fineTuneButton(int i) const { return m_fineTune.at(i); }
    QToolButton* clearButton(int i) const { return m_clear.at(i); }
    QLabel* plusSymbol(int i) const { return m_plus.at(i); }

private:
    void refresh();

    QuilloEngineBridge& m_bridge;
    QuilloCabinetIrManager& m_cabinetIrs;
    SongBoardPages m_pages;
    SongBoardEditorController* m_controller;
    QToolButton* m_back = nullptr;
    QList<QWidget*> m_rows;
    QList<QLabel*> m_titles;
    QList<QLabel*> m_subtitles;
    QList<QToolButton*> m_fineTune;
    QList<QToolButton*> m_clear;
    QList<QLabel*> m_plus;
    QPointer<BasePresetPickerSheet> m_picker;
    QPointer<QWidget> m_setup;
};

}  // namespace quillo::app
