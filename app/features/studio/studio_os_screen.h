#pragma once
// STUDIO, the Studio tab: the eight stage presets, the signal chain, the amp
// and cabinet, six quick knobs and the modules over one scrolling column (at
// most 560 wide), with EDIT and the play switch fixed below. The logic is
// StudioController's; this view draws it and opens the block editor and the
// song boards through the page functions its builder gives.
#include "features/rig/cabinet_ir_manager.h"
#include "features/rig/rig_services.h"
#include "features/song_boards/song_board_pages.h"
#include "features/song_boards/song_preset_screen.h"
#include "features/studio/studio_controller.h"
#include "features/studio/studio_pieces.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace quillo::app {

class AssetBundle;
class PreferencesStore;
class QuilloPresetValues;

struct StudioPages {
    using PagePusher = std::function<void(QWidget* page, std::function<void()> onClosed)>;
    PagePusher push;                          // over the window when empty
    std::function<void(QWidget* page)> close;  // hides and deletes when empty
    // The block editor over `values`, as a full page, not yet shown.
    std::function<QWidget*(QuilloEngineBridge&, QuilloCabinetIrManager&, QuilloPresetValues& values, const QString& name,
                           const QColor& accent, PreferencesStore&, PagePusher pushPage, QObject* context)>
        presetEditor;
    // The block editor on a song-board slot (the song boards open it).
    std::function<QWidget*(QuilloEngineBridge&, QuilloCabinetIrManager&, const SongSlotSetup&, PreferencesStore&,
                           PagePusher pushPage, QObject* context)>
        songSlot;
};

struct StudioOptions : RigServices {
    StudioPages pages;
};

class StudioOsScreen : public QWidget {
    Q_OBJECT
public:
    explicit StudioOsScreen(StudioOptions options, QWidget* parent = nullptr);
    ~StudioOsScreen() override;

    StudioController& controller() const { return *m_controller; }
    QuilloCabinetIrManager& cabinets() const { return *m_cabinets; }

    // EDIT (and a tap on AMP or CAB): the block editor on the chosen preset.
    void openEdit();
    // The header's folder: MÚSICAS, whose boards load here.
    void openSongPresets();
    QWidget* editorPage() const { return m_editor; }
    SongPresetScreen* songPresetsPage() const { return m_songs; }

    StudioHeader* header() const { return m_header; }
    PresetBar* presetBar() const { return m_presetBar; }
    StudioPresetGrid* presetGrid() const { return m_grid; }
    SignalChainStrip* chain() const { return m_chain; }
    AmpCabSpotlight* spotlight() const { return m_spotlight; }
    QuickControlsPanel* quickControls() const { return m_knobs; }
    const std::vector<ModuleTile*>& moduleTiles() const { return m_tiles; }
    StudioActionBar* actionBar() const { return m_actions; }

private:
    void refresh();
    void rebuildKnobs();

    StudioOptions m_options;
    PreferencesStore& m_preferences;
    std::unique_ptr<QuilloCabinetIrManager> m_cabinets;
    StudioController* m_controller;
    SongBoardPages m_pageFunctions;
    StudioHeader* m_header = nullptr;
    PresetBar* m_presetBar = nullptr;
    StudioPresetGrid* m_grid = nullptr;
    SignalChainStrip* m_chain = nullptr;
    AmpCabSpotlight* m_spotlight = nullptr;
    QVBoxLayout* m_knobSlot = nullptr;
    QuickControlsPanel* m_knobs = nullptr;
    std::vector<ModuleTile*> m_tiles;
    StudioActionBar* m_actions = nullptr;
    QPointer<QWidget> m_editor;
    QPointer<SongPresetScreen> m_songs;
};

}  // namespace quillo::app
