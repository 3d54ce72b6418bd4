/*
 * Holds the user presets for the all-tones page and reloads them when a pack flow changes them.
 * Each reload reads the preset store afresh, sorts by numeric id with the highest first, and emits
 * presetsChanged. The flows may wait in nested event loops, so a QPointer guards the controller
 * across them, and runQueued defers a tap's action to the event loop.
 */
#include "features/profile/presentation/all_tones_controller.h"

#include "features/presets/preset_stores.h"
#include "features/tone_pack/presentation/quillo_pack_flows.h"
#include "shared/event_guard.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace quillo::app {
namespace {

// An id that does not parse as an integer sorts as 0, after every positive id.
qlonglong numericId(const QString& id)
{
    bool ok = false;
    const qlonglong n = id.toLongLong(&ok);
    return ok ? n : 0;
}

}  // namespace

AllTonesController::AllTonesController(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences)
{
    reload();
}

void AllTonesController::reload()
{
    m_presets = QuilloUserPresetStore(m_preferences).loadAll();
    // The sort is stable, so equal keys keep store order: "12", "x", "7", "y" sorts as 12, 7, x,
    // y.
    std::stable_sort(m_presets.begin(), m_presets.end(), [](const QuilloUserPreset& a, const QuilloUserPreset& b) {
        return numericId(a.id) > numericId(b.id);
    });
    emit presetsChanged();
}

bool AllTonesController::importPack(QWidget* page)
{
    QPointer<AllTonesController> self(this);
    // The callback can reload while the flow is still running. The QPointer makes it do nothing if
    // the controller was destroyed meanwhile.
    const bool imported = quilloImportPackFlow(page, std::nullopt, [self] {
        if (self) self->reload();
    });
    // Reloaded again once the flow returns, so the list shows the imported presets even if the
    // callback never ran.
    if (imported && self) reload();
    return imported;
}

bool AllTonesController::showImportedPacks(QWidget* page)
{
    QPointer<AllTonesController> self(this);
    const bool undone = quilloShowImportedPacks(page);
    if (undone && self) reload();
    return undone;
}

void AllTonesController::exportPreset(QWidget* page, const QString& presetId)
{
    const auto it = std::find_if(m_presets.begin(), m_presets.end(),
                                 [&](const QuilloUserPreset& p) { return p.id == presetId; });
    if (it == m_presets.end()) return;
    const QuilloUserPreset preset = *it;  // the list may be reloaded while the flow waits
    quilloExportPresetFlow(page, preset);
}

void AllTonesController::runQueued(QWidget* page, std::function<void()> action)
{
    // The page is the timer's context, so the queued call is dropped if the page is destroyed
    // first. The action is wrapped by guarded with the "QUILLO PACK:" tag.
    QTimer::singleShot(0, page, guarded("QUILLO PACK:", std::move(action)));
}

}  // namespace quillo::app
