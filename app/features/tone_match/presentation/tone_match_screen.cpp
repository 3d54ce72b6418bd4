/*
 * Hosts the tone match page. The constructor keeps an engine lease (or the caller's keep-alive
 * value), builds the match engine unless the options supply one, and creates the controller, which
 * options may configure. It then places the view and forwards its back request as closeRequested.
 * The destructor works in a set order: it deletes the view, which holds the controller by
 * reference, then closes and disposes of the controller.
 */
#include "features/tone_match/presentation/tone_match_screen.h"

#include "engine_bridge/engine_bridge_provider.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "features/tone_match/infrastructure/engine_tone_match_engine.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"
#include "shared/preferences_store.h"

#include <QVBoxLayout>

namespace quillo::app {

namespace {

// Wraps the lease in a shared_ptr inside std::any; any std::exception from watch() leaves the any
// empty.
std::any watchEngine()
{
    try {
        return std::make_shared<EngineBridgeProvider::Lease>(quilloEngineBridgeProvider().watch());
    } catch (const std::exception&) {
        // No engine library: the page says the audio is stopped.
        return {};
    }
}

}  // namespace

ToneMatchScreen::ToneMatchScreen(ToneCloneImport importClone, QWidget* parent)
    : ToneMatchScreen(std::move(importClone), ToneMatchScreenOptions{}, parent)
{
}

// Options can replace the lease, the engine and the file picker, and can configure the controller
// before the view is built.
ToneMatchScreen::ToneMatchScreen(ToneCloneImport importClone, ToneMatchScreenOptions options, QWidget* parent)
    : QWidget(parent), m_importClone(std::move(importClone))
{
    setObjectName(QStringLiteral("toneMatchScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#toneMatchScreen { background: #0B0E13; }"));
    // Library cabinets are found through the library's folder.
    if (!ToneLibraryIrSource::hasRootResolver())
        ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    // Held in m_lease for the screen's lifetime; the type is erased, so a test keep-alive and a
    // real lease fit the same member.
    m_lease = options.keepAlive ? options.keepAlive() : watchEngine();
    std::shared_ptr<ToneMatchEngine> engine = options.engine;
    if (!engine)
        engine = std::make_shared<EngineToneMatchEngine>(
            EngineToneMatchEngine::programEngine(),
            std::make_shared<QuilloCabinetIrManager>(PreferencesStore::shared(), AssetBundle::shared()));
    m_controller = std::make_unique<ToneMatchController>(std::move(engine), m_importClone);
    if (options.configure) options.configure(*m_controller);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new ToneMatchView(*m_controller, options.picker ? options.picker : toneMatchSystemFilePicker(), this);
    column->addWidget(m_view);
    connect(m_view, &ToneMatchView::backRequested, this, &ToneMatchScreen::closeRequested);
    setPageCloseControl(this, m_view->backButton());
}

ToneMatchScreen::~ToneMatchScreen()
{
    // The view and its follow closures hold the controller by reference, so they go first, before
    // the controller is closed.
    delete m_view;
    m_view = nullptr;
    // The restore runs now, on what the controller holds; then nothing more is taken.
    runGuarded("QUILLO TONE MATCH:", [this] { m_controller->close(); });
    // dispose runs after close, outside the guard.
    m_controller->dispose();
}

QAbstractButton* ToneMatchScreen::closeButton() const
{
    // Returns the view's back arrow, which is valid only while the view exists.
    return m_view->backButton();
}

}  // namespace quillo::app
