#pragma once
// The block editor and the morph editor as the live screen and the studio open
// them. Kept out of those screens so the screens and their editors know nothing
// of each other; the routes hand these to every screen they build.
#include "features/live_screen/live_screen_controller.h"
#include "features/presets/user_preset.h"

#include <memory>

namespace quillo::app {

LiveEditorPages liveEditorPages();

// The block editor on a song-board slot, under a back bar.
QWidget* openSongSlotEditor(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, const SongSlotSetup& setup,
                            PreferencesStore& preferences, LiveEditorPages::PagePusher pushPage, QObject* context);
// The block editor on one of the live cards' presets, under a back bar (the studio's EDIT).
QWidget* openPresetEditorPage(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, QuilloPresetValues& values,
                              const QString& name, const QColor& accent, PreferencesStore& preferences,
                              LiveEditorPages::PagePusher pushPage, QObject* context);
// The block editor on a user preset's values, under a back bar with its name
// (the profile's "Último Preset"). Edits change that copy in place; only the
// editor's own saving stores them.
QWidget* userPresetEditorPage(std::shared_ptr<QuilloEngineBridge> engine, const QuilloUserPreset& preset);

}  // namespace quillo::app
