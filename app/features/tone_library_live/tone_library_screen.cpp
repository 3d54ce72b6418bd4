/*
 * Builds one library page: it fills in the default engine, analysis and cabinet loader, then wires
 * a controller to the library on disk and the live engine, and puts the view that draws it in a
 * bare column. The controller is a child of the page and is told to open only after the view and
 * the Escape wiring exist. Applying an item and importing a saved clone both answer through
 * promises that finish after the library's own futures, and the tone-clone page is pushed from
 * here and remembers its reference file between visits.
 */
#include "features/tone_library_live/tone_library_screen.h"

#include "engine_bridge/engine_bridge.h"
#include "engine_bridge/engine_bridge_lease.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_future.h"
#include "features/tone_library/application/tone_library_controller.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_library/presentation/tone_library_view.h"
#include "features/tone_library_live/tone_ab_live_engine.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"
#include "shared/preferences_store.h"

#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

// Tag passed to guarded() for the slots this page connects.
constexpr const char* kArea = "QUILLO LIBRARY:";

// Fails the promise with a ToneLibraryException carrying the message, then finishes it so waiters
// wake up.
template <typename T>
void fail(const std::shared_ptr<QPromise<T>>& promise, const QString& message)
{
    promise->setException(std::make_exception_ptr(ToneLibraryException(message)));
    promise->finish();
}

}  // namespace

ToneLibraryScreen::ToneLibraryScreen(ToneLibraryScreenOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    if (!m_options.engineOf) m_options.engineOf = ToneAbLiveEngine::programEngine();
    if (!m_options.intelligence) m_options.intelligence = [] { return ToneIntelligence::withDefaultProbe(); };
    if (!m_options.irManager)
        m_options.irManager = std::make_shared<QuilloCabinetIrManager>(PreferencesStore::shared(), AssetBundle::shared());
    if (m_options.watchProgramBridge) watchEngineBridge(*this);

    // The live rig's library sources read the same folder the page opens.
    if (!ToneLibraryIrSource::hasRootResolver()) ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    // The analysis is made once and shared by the opener's services and by the probe flag below.
    const ToneIntelligence intelligence = m_options.intelligence();

    ToneLibraryControllerInputs inputs;
    // The comparison engine reads the same bridge source and cabinet loader that applyIr and
    // applyNam use.
    inputs.engineAb = std::make_shared<ToneAbLiveEngine>(m_options.engineOf, m_options.irManager);
    inputs.opener = toneLibraryOpener(ToneLibraryLocation::defaultRoot(),
                                      [intelligence] { return toneLibraryServices(intelligence); });
    inputs.probeAvailable = intelligence.probe().has_value();
    inputs.engineProfileId = QString::fromLatin1(kEngineProfileId);
    inputs.applyIr = [this](const QString& id) { return applyIr(id); };
    inputs.applyNam = [this](const QString& id) { return applyNam(id); };
    inputs.reveal = m_options.reveal;
    // The controller gets this page as its parent, so it is destroyed with the page.
    m_controller = new ToneLibraryController(std::move(inputs), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new ToneLibraryView(*m_controller, [this] { openToneMatch(); }, this);
    column->addWidget(m_view);
    connect(m_view, &ToneLibraryView::backRequested, this, &ToneLibraryScreen::closeRequested);
    setPageCloseControl(this, m_view->backButton());
    // The back arrow is made anew at every redraw: Escape follows the current one.
    connect(m_controller, &ToneLibraryController::changed, this,
            guarded(kArea, [this] { setPageCloseControl(this, m_view->backButton()); }));

    // Opened last, so the first change already finds the view connected and redraws it.
    m_controller->open();
}

ToneLibraryScreen::~ToneLibraryScreen()
{
    // Closes the comparison and the library, neither awaited.
    m_controller->dispose();
}

std::shared_ptr<QuilloEngineBridge> ToneLibraryScreen::preparedEngine() const
{
    // Empty when there is no bridge or it is not yet prepared; every apply then answers false.
    std::shared_ptr<QuilloEngineBridge> bridge = m_options.engineOf();
    return bridge && bridge->isPrepared() ? bridge : nullptr;
}

QFuture<bool> ToneLibraryScreen::applyIr(const QString& id)
{
    const auto bridge = preparedEngine();
    if (!bridge) return finishedFuture(false);
    // A good load is also kept as the player's cabinet.
    const bool loaded = m_options.irManager->selectIr(*bridge, id);
    // The acoustic cards play with the cabinet off: the cabinet just loaded
    // must be heard. The preset's own state comes back with the next preset.
    if (loaded) bridge->setNodeState(QuilloNodeId::cabinet, QuilloNodeState::on);
    // The promise answers only after the library cabinet list is refreshed; that list's own result
    // is ignored and only the load's outcome is returned.
    auto promise = startedPromise<bool>();
    // The live rig's list of library cabinets, fresh before the page says it plays.
    whenFinished(ToneLibraryIrSource::usableIrs(), this, [promise, loaded](const QFuture<QList<LibraryIrEntry>>&) {
        promise->addResult(loaded);
        promise->finish();
    });
    return promise->future();
}

QFuture<bool> ToneLibraryScreen::applyNam(const QString& id)
{
    auto promise = startedPromise<bool>();
    // Waits for the model list first so cachedNam can find the id; a missing entry or an
    // unprepared bridge then answers false.
    whenFinished(ToneLibraryIrSource::usableNams(), this, [this, promise, id](const QFuture<QList<LibraryNamEntry>>&) {
        const auto answer = [&](bool ok) {
            promise->addResult(ok);
            promise->finish();
        };
        const auto entry = ToneLibraryIrSource::cachedNam(id);
        const auto bridge = preparedEngine();
        if (!entry || !bridge) return answer(false);
        if (!bridge->selectNamFile(entry->path, entry->includesCabinet)) return answer(false);
        bridge->reloadNamModelIfPending();
        if (bridge->namUserModelFailed()) return answer(false);
        // The acoustic cards play with the amplifier off: the model must be heard.
        bridge->setNodeState(QuilloNodeId::amplifier, QuilloNodeState::on);
        // The model has its own cabinet: the live one would colour it twice.
        if (entry->includesCabinet) bridge->setNodeState(QuilloNodeId::cabinet, QuilloNodeState::bypass);
        answer(true);
    });
    return promise->future();
}

QFuture<QString> ToneLibraryScreen::importClone(const QString& path)
{
    auto promise = startedPromise<QString>();
    // No open library: the clone fails at once with the controller's closed text.
    ToneLibraryAccess* library = m_controller->library();
    if (!library) {
        fail(promise, ToneLibraryController::closedText());
        return promise->future();
    }
    // Tracked with a QPointer, since the controller can be gone by the time the preview or the
    // commit ends.
    QPointer<ToneLibraryController> controller = m_controller;
    // waitForFinished rethrows the future's stored exception; forward passes it to the clone
    // page's promise unchanged and returns false so the caller stops.
    const auto forward = [promise](auto ended) {
        // The library's own error reaches the clone page as it is.
        try {
            ended.waitForFinished();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return false;
        }
        return true;
    };
    whenFinished(library->preview({path}, {}), this,
                 [this, promise, controller, forward](QFuture<std::vector<ToneImportCandidate>> previewed) {
                     if (!forward(previewed)) return;
                     // The library is read again after the wait, because it may have closed
                     // meanwhile.
                     ToneLibraryAccess* lib = controller ? controller->library() : nullptr;
                     const auto candidates = previewed.result();
                     if (candidates.empty()) return fail(promise, QStringLiteral("O arquivo do clone não foi analisado."));
                     if (!lib) return fail(promise, ToneLibraryController::closedText());
                     const ToneImportCandidate candidate = candidates.front();
                     // A blocked candidate that duplicates an item still present selects that item
                     // and answers its id; any other block fails with the block's reason.
                     if (const auto reason = candidate.blockReason()) {
                         // The same bytes are already there: that item, not a second copy.
                         if (candidate.duplicateOf && lib->itemById(*candidate.duplicateOf)) {
                             controller->select(*candidate.duplicateOf);
                             promise->addResult(*candidate.duplicateOf);
                             promise->finish();
                             return;
                         }
                         return fail(promise, *reason);
                     }
                     whenFinished(lib->commit({candidate}, false, {}), this,
                                  [promise, controller, forward](QFuture<std::vector<ToneImportOutcome>> committed) {
                                      if (!forward(committed)) return;
                                      const auto outcomes = committed.result();
                                      if (outcomes.empty()) return fail(promise, QStringLiteral("O arquivo do clone não foi analisado."));
                                      const ToneImportOutcome& outcome = outcomes.front();
                                      // Anything but an imported outcome with an id fails with the
                                      // outcome's message.
                                      if (outcome.status != ToneImportStatus::imported || !outcome.id)
                                          return fail(promise, outcome.message);
                                      // The id is answered even when the controller is gone and
                                      // nothing can be selected.
                                      if (controller) controller->select(*outcome.id);
                                      promise->addResult(*outcome.id);
                                      promise->finish();
                                  });
                 });
    return promise->future();
}

void ToneLibraryScreen::openToneMatch()
{
    // The clone page's import callback may outlive this page; once the page is gone it fails with
    // the closed text.
    QPointer<ToneLibraryScreen> self(this);
    ToneMatchScreenOptions options;
    // The reference chosen on an earlier visit comes back while this page lives.
    if (m_cloneReference && QFileInfo::exists(*m_cloneReference))
        options.configure = [path = *m_cloneReference](ToneMatchController& c) { c.loadRefFile(path); };
    auto* page = new ToneMatchScreen(
        [self](const QString& path) {
            if (self) return self->importClone(path);
            return failedFuture<QString>(std::make_exception_ptr(ToneLibraryException(ToneLibraryController::closedText())));
        },
        std::move(options));
    QPointer<ToneMatchScreen> guard(page);
    // Each change of the clone page's controller stores its current reference path for the next
    // opening.
    connect(&page->controller(), &ToneMatchController::changed, this, [this, guard] {
        if (guard) m_cloneReference = guard->controller().refFilePath();
    });
    connect(page, &ToneMatchScreen::closeRequested, this, guarded(kArea, [this, guard] {
                if (guard && m_options.closePage) m_options.closePage(guard);
                else if (guard) guard->deleteLater();
            }));
    // Without pushPage the clone page is laid over the whole top-level window, sized to that
    // window's rect at this moment.
    if (m_options.pushPage) {
        m_options.pushPage(page);
        return;
    }
    QWidget* host = window();
    page->setParent(host);
    page->setGeometry(host->rect());
    page->show();
    page->raise();
}

}  // namespace quillo::app
