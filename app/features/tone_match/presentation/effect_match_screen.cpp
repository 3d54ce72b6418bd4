/*
 * Builds the effect-clone page. It uses the engine a test supplied, or else wraps the caller's
 * bridge in a rig, then creates the controller over that engine and the host and lets the options
 * configure it. It places one EffectMatchView and routes the view's back request to
 * closeRequested. Teardown follows a fixed order: the view, then the controller's close, then
 * dispose.
 */
#include "features/tone_match/presentation/effect_match_screen.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/cabinet_ir_manager.h"
#include "features/tone_match/infrastructure/engine_tone_match_engine.h"
#include "shared/event_guard.h"
#include "shared/page_close.h"

#include <QVBoxLayout>

namespace quillo::app {

EffectMatchScreen::EffectMatchScreen(QuilloEngineBridge& engine, std::shared_ptr<QuilloCabinetIrManager> cabinets,
                                     std::unique_ptr<EffectMatchHost> host, EffectMatchScreenOptions options,
                                     QWidget* parent)
    : QWidget(parent), m_engine(engine), m_host(std::move(host))
{
    setObjectName(QStringLiteral("effectMatchScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#effectMatchScreen { background: #0B0E13; }"));
    std::shared_ptr<ToneMatchEngine> rig = options.engine;
    if (!rig) {
        // Not owning: the bridge belongs to the opener, whose page stays under this one.
        std::shared_ptr<QuilloEngineBridge> bridge(std::shared_ptr<void>(), &engine);
        rig = std::make_shared<EngineToneMatchEngine>([bridge] { return bridge; }, std::move(cabinets));
    }
    // The host's unique_ptr became m_host, a shared_ptr, so the controller and the page share it.
    m_controller = std::make_unique<EffectMatchController>(std::move(rig), m_host);
    if (options.configure) options.configure(*m_controller);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new EffectMatchView(*m_controller,
                                 options.picker ? options.picker
                                                : toneMatchSystemFilePicker(QString::fromUtf8(EffectMatchView::kPickerTitle)),
                                 this);
    column->addWidget(m_view);
    connect(m_view, &EffectMatchView::backRequested, this, &EffectMatchScreen::closeRequested);
    setPageCloseControl(this, m_view->backButton());
}

EffectMatchScreen::~EffectMatchScreen()
{
    // The view goes first: its destructor stops level reading and disconnects from the controller,
    // so close() and dispose() below cannot reach a destroyed view.
    delete m_view;
    m_view = nullptr;
    // The preset's effects come back now, through the host; then nothing more is taken.
    runGuarded("QUILLO EFFECT MATCH:", [this] { m_controller->close(); });
    m_controller->dispose();
}

QAbstractButton* EffectMatchScreen::closeButton() const
{
    return m_view->backButton();
}

}  // namespace quillo::app
