/*
 * Builds the Studio tab as a scrolling column, at most 560 px wide, over an action bar that stays
 * fixed below the scroll area. The column holds a header, preset bar, preset grid, signal chain
 * strip, amp/cab spotlight, a slot for the quick knobs, and one tile per module except input and
 * output. The screen owns a StudioController, redraws every piece from it on changed(), and
 * rebuilds only the knob panel on selectedChanged(). The block editor and the song presets open as
 * pages through the page functions; closing the editor rereads the cabinet name.
 */
#include "features/studio/studio_os_screen.h"

#include "features/presets/factory_presets.h"
#include "features/song_boards/song_preset_screen.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO DEBUG:";

}  // namespace

StudioOsScreen::StudioOsScreen(StudioOptions options, QWidget* parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_preferences(m_options.preferencesOrShared())
{
    setObjectName(QStringLiteral("studioOsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#studioOsScreen { background: #0B0D12; }"));
    // A resolver that is already set is kept; only a missing one gets the default tone library
    // root.
    if (!ToneLibraryIrSource::hasRootResolver())
        ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    // The cabinet manager must exist before the controller, which keeps a reference to it.
    m_cabinets = m_options.makeCabinets(m_preferences);
    m_controller = new StudioController(m_options.bridge, *m_cabinets, this);
    SongBoardPages functions;
    functions.push = m_options.pages.push;
    functions.close = m_options.pages.close;
    // Only push and close come from the options; songBoardPagesOrDefault supplies the rest.
    m_pageFunctions = songBoardPagesOrDefault(functions, this);
    // When a song slot page is given, slotSetup is replaced. The replacement reads
    // m_pageFunctions.push when it is called, not when it is built.
    if (m_options.pages.songSlot)
        m_pageFunctions.slotSetup = [this](QuilloEngineBridge& bridge, QuilloCabinetIrManager& cabinets,
                                           const SongSlotSetup& setup) {
            return m_options.pages.songSlot(bridge, cabinets, setup, m_preferences, m_pageFunctions.push, this);
        };
    StudioController& c = *m_controller;

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QWidget(scroll);
    outer->setObjectName(QStringLiteral("studioBody"));
    outer->setStyleSheet(QStringLiteral("QWidget#studioBody { background: #0B0D12; }"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 14, 16, 20);
    auto* content = new QWidget(outer);
    content->setMaximumWidth(560);
    centre->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    scroll->setWidget(outer);
    page->addWidget(scroll, 1);

    m_header = new StudioHeader([this] { openSongPresets(); }, content);
    column->addWidget(m_header);
    // c refers to *m_controller, a child of this screen, so these callbacks reach the controller
    // this screen owns.
    m_presetBar = new PresetBar([&c] { c.previousPreset(); }, [&c] { c.nextPreset(); }, content);
    column->addWidget(m_presetBar);
    column->addWidget(new StudioSectionLabel(QStringLiteral("PRESETS"), content));
    m_grid = new StudioPresetGrid(studioPresetOptions(), [&c](int index) { c.selectPreset(index); }, content);
    column->addWidget(m_grid);
    column->addWidget(new StudioSectionLabel(QStringLiteral("SIGNAL CHAIN"), content));
    m_chain = new SignalChainStrip(c.modules(), [&c](const QString& id) { c.toggleModule(id); }, content);
    column->addWidget(m_chain);
    column->addWidget(new StudioSectionLabel(QStringLiteral("AMP / CAB"), content));
    m_spotlight = new AmpCabSpotlight([this] { openEdit(); }, content);
    column->addWidget(m_spotlight);
    column->addWidget(new StudioSectionLabel(QStringLiteral("QUICK CONTROLS"), content));
    // The slot is left empty here; rebuildKnobs() fills it, so the panel can be swapped without
    // disturbing the column.
    m_knobSlot = new QVBoxLayout;
    column->addLayout(m_knobSlot);
    column->addWidget(new StudioSectionLabel(QStringLiteral("MODULES"), content));
    for (const StudioModule& m : c.modules()) {
        // "fx" still gets a tile even though it has no engine node.
        if (m.id == QLatin1String("input") || m.id == QLatin1String("output")) continue;
        auto* tile = new ModuleTile(m, [&c](const QString& id) { c.toggleModule(id); }, content);
        column->addWidget(tile);
        m_tiles.push_back(tile);
    }
    column->addStretch(1);

    m_actions = new StudioActionBar([this] { openEdit(); }, [&c] { c.togglePlay(); }, this);
    page->addWidget(m_actions);

    // The controller already emitted changed() in its constructor, before this connection existed.
    // That is why refresh() is called directly below, after every widget exists.
    connect(m_controller, &StudioController::changed, this, [this] { refresh(); });
    connect(m_controller, &StudioController::selectedChanged, this, [this] { rebuildKnobs(); });
    rebuildKnobs();
    refresh();
}

StudioOsScreen::~StudioOsScreen() = default;

void StudioOsScreen::rebuildKnobs()
{
    // The old panel is deleted later by the event loop, and its replacement goes into the same
    // slot.
    if (m_knobs) m_knobs->deleteLater();
    m_knobs = new QuickControlsPanel(m_controller->quickControlValues(),
                                     [c = m_controller](const QString& label, double position) {
                                         c->applyQuickControlChange(label, position);
                                     },
                                     m_knobSlot->parentWidget());
    m_knobSlot->addWidget(m_knobs);
}

void StudioOsScreen::refresh()
{
    const StudioController& c = *m_controller;
    const StudioPresetOption option = c.selectedOption();
    m_header->setPresetName(option.name);
    m_presetBar->setPreset(option.name, option.category);
    // The options are built again on each refresh, so renamed live cards appear in the grid.
    m_grid->setOptions(studioPresetOptions());
    m_grid->setSelected(c.selectedIndex());
    m_chain->setModules(c.modules());
    // The spotlight shows the amp module's fixed subtitle next to the controller's cabinet name.
    m_spotlight->setTexts(c.module(QStringLiteral("amp")).subtitle, c.cabDisplayName());
    for (ModuleTile* tile : m_tiles) tile->setModule(c.module(tile->moduleId()));
    m_actions->setPlaying(c.playing());
}

void StudioOsScreen::openEdit()
{
    // With no editor page function, opening the editor throws instead of pushing a page.
    if (!m_options.pages.presetEditor) throw std::runtime_error("o editor de blocos não está disponível aqui");
    const StudioPresetOption option = m_controller->selectedOption();
    QWidget* editor = m_options.pages.presetEditor(m_controller->bridge(), *m_cabinets, m_controller->selectedPreset(),
                                                   option.name, option.color, m_preferences, m_pageFunctions.push, this);
    m_editor = editor;
    // When the editor closes, the cabinet name is reread, since the editor may have changed the
    // stored cabinet. The QPointer skips this if the controller is gone, and runGuarded reports a
    // failure under kPrefix.
    m_pageFunctions.push(editor, [c = QPointer<StudioController>(m_controller)] {
        if (c) runGuarded(kPrefix, [&] { c->loadCabDisplayName(); });
    });
}

void StudioOsScreen::openSongPresets()
{
    auto* songs = new SongPresetScreen(m_controller->bridge(), *m_cabinets,
                                       [c = QPointer<StudioController>(m_controller)](const QuilloSongBoard& board) {
                                           // A board chosen after the Studio screen is destroyed
                                           // throws instead of touching a dead controller.
                                           if (!c) throw std::runtime_error("o Studio foi fechado");
                                           c->applySongBoard(board);
                                       },
                                       m_pageFunctions, m_preferences);
    m_songs = songs;
    // Closing the song page needs no follow-up here; a chosen board arrives through the callback
    // above.
    m_pageFunctions.push(songs, [] {});
}

}  // namespace quillo::app
