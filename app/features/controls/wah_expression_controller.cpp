/*
 * Connects the expression router to the engine and to the game-pedal input. The router is built
 * with this object and calls back into it, and each routed value becomes an engine parameter, a
 * volume, a morph or a wah position. start() loads the saved rig from preferences, subscribes to
 * pad readings, starts the pad input and starts a periodic router tick. A preset replaces the wah
 * and expression settings and resets the wah to its park position. reapply() sends the whole wah
 * state again.
 */
#include "features/controls/wah_expression_controller.h"

#include "engine_bridge/engine_bridge.h"
#include "features/controls/game_pedal_input.h"
#include "features/presets/control_taper.h"
#include "features/presets/preset_values.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QDebug>

#include <cmath>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO PEDAL:";

}  // namespace

QuilloWahExpressionController::QuilloWahExpressionController(Hooks hooks, PreferencesStore* preferences,
                                                             QuilloGamePedalInput* pads,
                                                             QuilloExpressionRouter::Clock clock, QObject* parent)
    : QObject(parent),
      m_hooks(std::move(hooks)),
      m_preferences(preferences != nullptr ? *preferences : PreferencesStore::shared()),
      m_pads(pads != nullptr ? *pads : QuilloGamePedalInput::instance()),
      m_router(*this, std::move(clock))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, guarded(kPrefix, [this] { m_router.tick(); }));
}

QuilloWahExpressionController::~QuilloWahExpressionController() { dispose(); }

void QuilloWahExpressionController::start()
{
    if (m_started) return;
    m_started = true;
    // With no saved rig, the router's rig is left as it was; a parse error or a saved value that
    // is not an object is logged and also leaves it.
    if (const auto text = m_preferences.getString(QString::fromLatin1(kRigKey))) {
        try {
            const QuilloJson doc = QuilloJson::parse(text->toStdString());
            if (!doc.is_object()) throw QuilloFormatError("o equipamento salvo não é um mapa");
            m_router.setRig(QuilloExpRig::fromJson(doc));
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("QUILLO PEDAL: equipamento salvo ilegível, usando o padrão: ") +
                                      QString::fromUtf8(e.what());
        }
    }
    // Subscribed first: the input's first scan already publishes the pedals' positions.
    m_readings = connect(&m_pads, &QuilloGamePedalInput::readingReceived, this,
                         guarded(kPrefix, [this](const QuilloGamePadReading& reading) {
                             feedPad(reading.padId, reading.axes, reading.buttons);
                         }));
    m_pads.start();
    m_tick.start();
    emit changed();
}

void QuilloWahExpressionController::onPresetApplied(const std::optional<QuilloJson>& wahJson,
                                                    const std::optional<QuilloJson>& expressionJson)
{
    // Both read before either is taken, so a damaged wah leaves the state whole.
    QuilloWahSettings wah = QuilloWahSettings::fromJson(wahJson);
    QuilloExpPreset expression = QuilloExpPreset::fromJson(expressionJson);
    m_wah = std::move(wah);
    m_expression = expression;
    // The wah starts at the preset's park position until a pedal moves it.
    m_currentWahPosition = m_wah.parkPosition;
    // The router receives the new expression setup together with the wah's autoEngage flag.
    m_router.setPreset(m_expression, m_wah.autoEngage);
    emit changed();
}

void QuilloWahExpressionController::reapply(QuilloEngineBridge& bridge)
{
    m_wah.sendParams(bridge);
    // Sends the position before the enable state, in the same order as setWahOn.
    bridge.wahParam(0, m_currentWahPosition);
    bridge.wahSetEnabled(m_wah.on);
}

void QuilloWahExpressionController::param(QuilloExpTarget target, double x)
{
    QuilloEngineBridge& bridge = m_hooks.bridge();
    switch (target) {
    // x is read as 0..1, and drive spans 1..15; for example 0.5 gives 8.
    case QuilloExpTarget::drive: bridge.enqueueParameter(QuilloNodeId::overdrive, 0, 1.0 + 14.0 * x); return;
    case QuilloExpTarget::ampGain: {
        // x is scaled to a 0..10 knob and converted to dB with the gain range of the current amp
        // model.
        const double db = QuilloAmpGainRange::forModel(m_hooks.values().namModel).dbOf(10.0 * x);
        bridge.enqueueParameter(QuilloNodeId::amplifier, 6, db);
        return;
    }
    case QuilloExpTarget::delayMix: bridge.enqueueParameter(QuilloNodeId::delay, 2, 100.0 * x); return;
    case QuilloExpTarget::reverbMix: bridge.enqueueParameter(QuilloNodeId::reverb, 2, 100.0 * x); return;
    // Example: x of 0.5 gives 0.1 × 10 = 1 Hz.
    case QuilloExpTarget::phaserRate: bridge.phaserParam(0, 0.1 * std::pow(100.0, x)); return;  // 0.1..10 Hz
    case QuilloExpTarget::phaserMix: bridge.phaserParam(5, x); return;
    default: return;
    }
}

void QuilloWahExpressionController::volume(double x) { m_hooks.bridge().setVolumePedal(x); }

void QuilloWahExpressionController::morph(double x) { m_hooks.onMorph(x); }

void QuilloWahExpressionController::wahPosition(double x)
{
    m_currentWahPosition = x;
    m_hooks.bridge().wahParam(0, x);
}

void QuilloWahExpressionController::setWahOn(bool on)
{
    // Nothing happens when the state is unchanged, so repeated calls neither send again nor report
    // the card.
    if (on == m_wah.on) return;
    m_wah.on = on;
    QuilloEngineBridge& bridge = m_hooks.bridge();
    bridge.wahParam(0, m_currentWahPosition);
    bridge.wahSetEnabled(on);
    // Reports both the wah and the expression JSON so the current card can store them.
    m_hooks.onCardChanged(m_wah.toJson(), m_expression.toJson());
    emit changed();
}

bool QuilloWahExpressionController::hasMorph() const { return m_hooks.hasMorph(); }

void QuilloWahExpressionController::feedPad(int padId, const std::array<double, 6>& axes, std::uint32_t buttons)
{
    m_router.feedPad(padId, axes, buttons);
}

bool QuilloWahExpressionController::feedMidi(int status, int data1, int data2)
{
    return m_router.feedMidi(status, data1, data2);
}

void QuilloWahExpressionController::dispose()
{
    // Disconnecting the readings, stopping the tick and removing every receiver of changed means
    // no reading, tick or notification reaches this object afterwards. The destructor runs this
    // too.
    disconnect(m_readings);
    m_tick.stop();
    disconnect(this, &QuilloWahExpressionController::changed, nullptr, nullptr);
}

}  // namespace quillo::app
