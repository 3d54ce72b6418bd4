/*
 * Builds the block editor and morph editor pages that the live screen, the studio and the profile
 * open. Every block editor is made by newSetupEditor(). It creates a user preset store and an
 * input calibration over the preferences, wraps the engine and cabinet manager in non-owning
 * shared pointers, and keeps its helpers alive until the editor is destroyed. The public openers
 * put the editor under a back bar, and liveEditorPages() bundles the live screen's openers as
 * plain function pointers.
 */
#include "core/live_editor_pages.h"

#include "engine_bridge/engine_bridge.h"
#include "features/live_screen/live_pages.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/user_preset.h"
#include "features/rig/guitar_settings.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_services.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <memory>
#include <tuple>

namespace quillo::app {
namespace {

// The block editor over `values` with the application's services, which live
// as long as the editor (as does `keep`).
LiveSetupScreen* newSetupEditor(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, PreferencesStore& preferences,
                                QuilloPresetValues& values, LiveSetupArgs args, LiveEditorPages::PagePusher pushPage,
                                QObject* context, std::shared_ptr<void> keep = {})
{
    auto store = std::make_shared<QuilloUserPresetStore>(preferences);
    auto calibration = std::make_shared<QuilloInputCalibration>(preferences);
    // Not owning: the bridge is the opener's, and a calibration ends with the opener (`context`).
    std::shared_ptr<QuilloEngineBridge> shared(std::shared_ptr<void>(), &engine);
    args.services = setupServicesFrom(*store, cabinets, *calibration, shared, context);
    args.cabinetIrs = std::shared_ptr<QuilloCabinetIrManager>(std::shared_ptr<void>(), &cabinets);  // the opener's
    args.pushPage = std::move(pushPage);
    auto* editor = new LiveSetupScreen(engine, values, std::move(args));
    // The empty lambda exists for its captures: the connection holds copies of the shared
    // pointers, so the store, the calibration and keep stay alive until the editor's destroyed
    // signal.
    QObject::connect(editor, &QObject::destroyed, [store, calibration, keep] {});
    return editor;
}

QWidget* openSetupEditor(LiveScreenController& c, LiveEditorPages::PagePusher pushPage, QObject* context)
{
    const int index = c.selectedIndex();
    // The selected card and the factory preset at the same index are treated as one preset, so the
    // cards and quilloFactoryPresets() must share their order.
    const LiveCard& card = c.cards().at(static_cast<std::size_t>(index));
    LiveSetupArgs args;
    args.presetName = card.name;
    args.accent = card.color;
    args.morph = c.morphFor(index);
    return newSetupEditor(c.bridge(), c.cabinetIrs(), c.preferences(),
                          *quilloFactoryPresets().at(static_cast<std::size_t>(index)), std::move(args),
                          std::move(pushPage), context);
}

QWidget* openMorphEditorPage(QWidget* host, LiveScreenController& c, std::function<void()> onClosed)
{
    const auto& card = *quilloFactoryPresets().at(static_cast<std::size_t>(c.selectedIndex()));
    return openMorphEditor(host, c.bridge(), card, c.morphEditorArgs(), std::move(onClosed));
}

}  // namespace

QWidget* openSongSlotEditor(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, const SongSlotSetup& setup,
                            PreferencesStore& preferences, LiveEditorPages::PagePusher pushPage, QObject* context)
{
    LiveSetupArgs args;
    args.presetName = setup.presetName;
    args.accent = setup.accent;
    args.songLabel = setup.songLabel;
    args.onSaveSong = setup.onSaveSong;
    auto* editor = newSetupEditor(engine, cabinets, preferences, *setup.values, std::move(args), std::move(pushPage),
                                  context, setup.values);
    return livePageWithBackBar(QStringLiteral("MÚSICA"), editor);
}

QWidget* openPresetEditorPage(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, QuilloPresetValues& values,
                              const QString& name, const QColor& accent, PreferencesStore& preferences,
                              LiveEditorPages::PagePusher pushPage, QObject* context)
{
    LiveSetupArgs args;
    args.presetName = name;
    args.accent = accent;
    auto* editor = newSetupEditor(engine, cabinets, preferences, values, std::move(args), std::move(pushPage), context);
    return livePageWithBackBar(QStringLiteral("STUDIO"), editor);
}

QWidget* userPresetEditorPage(std::shared_ptr<QuilloEngineBridge> engine, const QuilloUserPreset& preset)
{
    // The IR root resolver is installed only when none is set, so a resolver set elsewhere is
    // kept.
    if (!ToneLibraryIrSource::hasRootResolver())
        ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    auto cabinets = std::make_shared<QuilloCabinetIrManager>(PreferencesStore::shared(), AssetBundle::shared());
    auto values = std::make_shared<QuilloPresetValues>(preset.values);
    LiveSetupArgs args;
    args.presetName = preset.name;
    args.accent = QColor(0xFFFF6A2Bu);
    // This page has no opener to serve as context, so it gets an object of its own, which is
    // deleted along with the editor.
    auto* context = new QObject;
    // The tuple keeps the engine, this page's own cabinet manager and its copy of the values
    // alive, because newSetupEditor() receives all three by reference.
    auto* editor = newSetupEditor(*engine, *cabinets, PreferencesStore::shared(), *values, std::move(args), {}, context,
                                  std::make_shared<std::tuple<std::shared_ptr<QuilloEngineBridge>,
                                                              std::shared_ptr<QuilloCabinetIrManager>,
                                                              std::shared_ptr<QuilloPresetValues>>>(engine, cabinets, values));
    // A calibration still running ends with the editor.
    QObject::connect(editor, &QObject::destroyed, [context] { delete context; });
    return livePageWithBackBar(preset.name, editor);
}

LiveEditorPages liveEditorPages()
{
    LiveEditorPages pages;
    pages.setup = &openSetupEditor;
    pages.morph = &openMorphEditorPage;
    pages.songSlot = &openSongSlotEditor;
    return pages;
}

}  // namespace quillo::app
