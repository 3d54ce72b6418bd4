#include "core/live_editor_pages.h"

#include "engine_bridge/engine_bridge.h"
#include "features/morph_editor/morph_editor_screen.h"
#include "features/presets/factory_presets.h"
#include "features/presets/preset_stores.h"
#include "features/presets/user_preset.h"
#include "features/rig/guitar_settings.h"
#include "features/setup_editor/live_setup_screen.h"
#include "features/setup_editor/setup_services.h"
#include "features/live_screen/live_pages.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/asset_bundle.h"
#include "shared/preferences_store.h"

#include <memory>

namespace quillo::app {
namespace {

QWidget* openSetupEditor(LiveScreenController& c, LiveEditorPages::PagePusher pushPage, QObject* context)
{
    QuilloEngineBridge& engine = c.bridge();
    const int index = c.selectedIndex();
    const LiveCard& card = c.cards().at(static_cast<std::size_t>(index));

    LiveSetupArgs args;
    args.presetName = card.name;
    args.accent = card.color;
    args.morph = c.morphFor(index);
    auto store = std::make_shared<QuilloUserPresetStore>(c.preferences());
    auto calibration = std::make_shared<QuilloInputCalibration>(c.preferences());
    // Not owning: the bridge is the live screen's, and a calibration ends with this screen.
    std::shared_ptr<QuilloEngineBridge> shared(std::shared_ptr<void>(), &engine);
    args.services = setupServicesFrom(*store, c.cabinetIrs(), *calibration, shared, context);
    args.pushPage = std::move(pushPage);
    auto* editor = new LiveSetupScreen(engine, *quilloFactoryPresets().at(static_cast<std::size_t>(index)), std::move(args));
    QObject::connect(editor, &QObject::destroyed, [store, calibration] {});  // the services live as long as the editor
    return editor;
}

// A song-board slot: its own values, the song's green and SALVAR MÚSICA.
QWidget* openSongSlotEditor(QuilloEngineBridge& engine, QuilloCabinetIrManager& cabinets, const SongSlotSetup& setup,
                            PreferencesStore& preferences, LiveEditorPages::PagePusher pushPage, QObject* context)
{
    LiveSetupArgs args;
    args.presetName = setup.presetName;
    args.accent = setup.accent;
    args.songLabel = setup.songLabel;
    args.onSaveSong = setup.onSaveSong;
    auto store = std::make_shared<QuilloUserPresetStore>(preferences);
    auto calibration = std::make_shared<QuilloInputCalibration>(preferences);
    std::shared_ptr<QuilloEngineBridge> shared(std::shared_ptr<void>(), &engine);
    args.services = setupServicesFrom(*store, cabinets, *calibration, shared, context);
    args.pushPage = std::move(pushPage);
    auto* editor = new LiveSetupScreen(engine, *setup.values, std::move(args));
    // The services and the slot's values live as long as the editor.
    QObject::connect(editor, &QObject::destroyed, [store, calibration, values = setup.values] {});
    return livePageWithBackBar(QStringLiteral("MÚSICA"), editor);
}

QWidget* openMorphEditorPage(QWidget* host, LiveScreenController& c, std::function<void()> onClosed)
{
    const auto& card = *quilloFactoryPresets().at(static_cast<std::size_t>(c.selectedIndex()));
    return openMorphEditor(host, c.bridge(), card, c.morphEditorArgs(), std::move(onClosed));
}

}  // namespace

QWidget* userPresetEditorPage(std::shared_ptr<QuilloEngineBridge> engine, const QuilloUserPreset& preset)
{
    if (!ToneLibraryIrSource::hasRootResolver())
        ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    auto cabinets = std::make_shared<QuilloCabinetIrManager>(PreferencesStore::shared(), AssetBundle::shared());
    auto store = std::make_shared<QuilloUserPresetStore>(PreferencesStore::shared());
    auto calibration = std::make_shared<QuilloInputCalibration>(PreferencesStore::shared());
    auto values = std::make_shared<QuilloPresetValues>(preset.values);
    LiveSetupArgs args;
    args.presetName = preset.name;
    args.accent = QColor(0xFFFF6A2Bu);
    auto* context = new QObject;
    args.services = setupServicesFrom(*store, *cabinets, *calibration, engine, context);
    auto* editor = new LiveSetupScreen(*engine, *values, std::move(args));
    // The services, the values and the engine live as long as the editor; a
    // calibration still running ends with it.
    QObject::connect(editor, &QObject::destroyed, [context, engine, cabinets, store, calibration, values] { delete context; });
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
