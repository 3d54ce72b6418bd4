/*
 * Drives the live screen: the card list and its order, the selected card, morph overrides, the
 * bank or song board on show, and the audio engine's start and watch. The constructor builds the
 * morph, input and audio-watch helpers and forwards their changed signals. start() then installs
 * the preset-applied hooks, the wah/expression and phaser controllers and the MIDI feed, and
 * defers the start sequence (followAudioStarts, initAudioEngine, afterStart) on a single-shot
 * timer. The factory presets from quilloFactoryPresets() are shared state indexed by the selected
 * card, edited in place and sent again through applyPresetAt. On destruction keepStage parks the
 * stage on the engine bridge so a later screen on the same engine can take it back.
 */
#include "features/live_screen/live_screen_controller.h"

#include "design_system/snack_bar.h"
#include "engine_bridge/engine_bridge.h"
#include "features/controls/midi_input.h"
#include "features/controls/phaser_controller.h"
#include "features/controls/wah_expression_controller.h"
#include "features/live_screen/live_audio_watch.h"
#include "features/live_screen/live_input_dispatcher.h"
#include "features/live_screen/live_morph_controller.h"
#include "features/presets/card_apply.h"
#include "features/presets/card_edits.h"
#include "features/presets/preset_stores.h"
#include "features/presets/rack80_state.h"
#include "features/presets/ready_made_presets.h"
#include "features/presets/user_preset.h"
#include "features/rig/audio_device_manager.h"
#include "features/stage_pro/stage_pro_store.h"
#include "features/tone_library/application/tone_library_ir_source.h"
#include "features/tone_library/infrastructure/tone_library_location.h"
#include "shared/asset_bundle.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace quillo::app {
namespace {

// Writes one line to stderr as UTF-8 followed by a newline; every tagged trace line below goes
// through it.
void debugLine(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// What a live screen leaves on stage, held by the engine bridge it played
// through: it goes with that engine, so a new engine starts from the bank.
struct LiveStage {
    int selectedIndex = 0;
    std::vector<int> cardOrder;
    std::vector<LiveCard> cards;
    QuilloBank bank;
    // Keyed by morphKeyFor (bank id, '#', card index), so overrides saved under different banks
    // never collide.
    std::map<QString, QuilloMorphSettings> morphOverrides;
    QuilloTamiroPreamp preamp;
    // The morph side in use, handed back through LiveMorphController::takeBackSide.
    bool morphB = false;
};

// Parented to the engine object, so Qt deletes the saved stage together with that engine;
// keepStage reuses the holder of() finds, so repeated visits overwrite one stage instead of adding
// children.
class LiveStageHolder final : public QObject {
public:
    static constexpr const char* kName = "quilloLiveStage";
    LiveStageHolder(QObject* engine, LiveStage stage) : QObject(engine), stage(std::move(stage))
    {
        // The name only labels the child; of() matches by type, not by this name.
        setObjectName(QString::fromLatin1(kName));
    }
    // Scans only the engine's direct children and returns the first holder, or nullptr when no
    // screen has kept a stage on this engine yet.
    static LiveStageHolder* of(const QObject& engine)
    {
        for (QObject* child : engine.children())
            if (auto* holder = dynamic_cast<LiveStageHolder*>(child)) return holder;
        return nullptr;
    }
    LiveStage stage;
};

}  // namespace

// Builds the message shown while audio is off. With no capture and no render device it asks for an
// interface; otherwise it names the render device whose id matches renderId, or with an empty
// renderId the default one, falling back to the first render device.
QString liveAudioOffReason(const QList<QuilloAudioDevice>& capture, const QList<QuilloAudioDevice>& render,
                           const QString& renderId)
{
    if (capture.isEmpty() && render.isEmpty())
        return QStringLiteral("Nenhuma interface de áudio encontrada. Conecte a interface e toque em TENTAR DE NOVO.");
    const QuilloAudioDevice* failed = nullptr;
    for (const QuilloAudioDevice& d : render)
        if ((!renderId.isEmpty() && d.id == renderId) || (renderId.isEmpty() && d.isDefault)) failed = &d;
    if (!failed && !render.isEmpty()) failed = &render.front();
    // failed is null only when render is empty, and then capture cannot be empty because the
    // both-empty case returned above, so capture.front() is always on a filled list.
    const QString name = failed ? failed->name : capture.front().name;
    return QStringLiteral("Não foi possível abrir \"%1\": ela está em uso por outro programa ou foi desconectada. "
                          "Feche o outro programa ou reconecte a interface e toque em TENTAR DE NOVO.")
        .arg(name);
}

// Used by readAudioState for an engine that is prepared and did not fail but is not running.
QString liveAudioPausedReason()
{
    return QStringLiteral("O áudio está parado (PAUSE). Toque em TENTAR DE NOVO para voltar a tocar.");
}

// Eight cards in grid order; takeCardNames later replaces their names with the shared name list.
std::vector<LiveCard> initialLiveCards()
{
    return {
        {QStringLiteral("QUILLOV460B PALCO"), QColor::fromRgba(0xFF00C8FF), QuilloIcon::waves},
        {QStringLiteral("QUILLOK52 PALCO"), QColor::fromRgba(0xFFFF5A36), QuilloIcon::flame},
        {QStringLiteral("QUILLOR37 PALCO"), QColor::fromRgba(0xFFFFB020), QuilloIcon::musicNote},
        {QStringLiteral("QUILLONOV PALCO"), QColor::fromRgba(0xFFB56CFF), QuilloIcon::lightning},
        {QStringLiteral("QUILLOBZ PALCO"), QColor::fromRgba(0xFFFF3D81), QuilloIcon::equalizer},
        {QStringLiteral("QUILLO PX PALCO"), QColor::fromRgba(0xFF4FD1A5), QuilloIcon::cloud},
        {QStringLiteral("SOLO BOOST"), QColor::fromRgba(0xFFFFD166), QuilloIcon::star},
        {QStringLiteral("WORSHIP AMBIENTE"), QColor::fromRgba(0xFF56D364), QuilloIcon::sparkles},
    };
}

// Takes the first letter of each whitespace-separated word, upper-cased, joined by spaces: "solo
// boost" gives "S B". A name of only spaces yields no words, so the name itself comes back
// unchanged.
QString liveInitialsOf(const QString& name)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList initials;
    for (const QString& word : name.trimmed().split(space, Qt::SkipEmptyParts)) initials << word.left(1).toUpper();
    const QString text = initials.join(QLatin1Char(' '));
    return text.isEmpty() ? name : text;
}

// Moves dragged to the position target held before the move. Example: {0,1,2,3}, dragged 0 onto 2:
// target position 2, erasing gives {1,2,3}, inserting at 2 gives {1,2,0,3}, after the target.
// Dragged 3 onto 1: position 1, {0,1,2} becomes {0,3,1,2}, before the target.
std::vector<int> liveCardReorder(const std::vector<int>& order, int dragged, int target)
{
    const auto from = std::find(order.begin(), order.end(), dragged);
    const auto to = std::find(order.begin(), order.end(), target);
    // An unknown id or a drop on itself returns the order unchanged, which dropCard treats as no
    // change.
    if (dragged == target || from == order.end() || to == order.end()) return order;
    const auto targetPosition = to - order.begin();
    std::vector<int> out = order;
    out.erase(out.begin() + (from - order.begin()));
    // The insert position is clamped to the shortened vector's size, so it stays within bounds
    // after the erase.
    out.insert(out.begin() + std::min<std::ptrdiff_t>(targetPosition, static_cast<std::ptrdiff_t>(out.size())), dragged);
    return out;
}

// The first factory bank becomes the current bank; with no banks m_currentBank keeps its default.
// The helpers get lambdas that call back into this controller, so they read the bridge and the
// selected card when called, not when built.
LiveScreenController::LiveScreenController(Options options, LiveScreenArguments arguments, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_arguments(std::move(arguments))
    , m_preferences(m_options.preferencesOrShared())
    , m_bankContents(factoryBankContentsForPlatform())
    , m_cards(initialLiveCards())
{
    if (!m_bankContents.empty()) m_currentBank = m_bankContents.front().bank;
    m_cabinetIrs = m_options.makeCabinets(m_preferences);
    // The root resolver is installed only when none is set, so one set elsewhere is kept;
    // prepareEngineOnce repeats the same check.
    if (!ToneLibraryIrSource::hasRootResolver()) ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });

    LiveMorphController::Hooks morph;
    morph.bridge = [this]() -> QuilloEngineBridge& { return bridge(); };
    morph.currentMorph = [this] { return morphFor(m_selectedIndex); };
    // at() throws when the selected index lies past the factory preset list.
    morph.currentPreset = [this]() -> QuilloPresetValues& { return *quilloFactoryPresets().at(static_cast<std::size_t>(m_selectedIndex)); };
    morph.guitar = [this]() -> const QuilloGuitarSettings& { return m_guitar; };
    morph.applyCabinetIr = [this](QuilloEngineBridge& engine, const QuilloPresetValues& values) {
        applyPresetCabinetIr(engine, values);
    };
    morph.openEditor = [this] { openMorphEditor(); };
    morph.isShown = [this] { return isShown(); };
    m_morph = new LiveMorphController(std::move(morph), m_options.morphPollTimer, this);
    connect(m_morph, &LiveMorphController::changed, this, &LiveScreenController::changed);
    // The dispatcher is handed this controller and is owned by it as a QObject child.
    m_input = new LiveInputDispatcher(*this, this);

    LiveAudioWatch::Hooks watch;
    watch.connections = [this] { return bridge().audioConnectionCount(); };
    watch.stallMs = [this] { return bridge().audioStallMs(); };
    watch.nowMs = m_options.audioWatchClock;
    watch.timer = m_options.audioWatchTimer;
    m_audioWatch = new LiveAudioWatch(std::move(watch), this);
    connect(m_audioWatch, &LiveAudioWatch::changed, this, &LiveScreenController::changed);
    // When the watched audio connects, a Stage Pro routing that applyStagePro could not fit yet is
    // applied now; clearing the flag first makes it run once per pending attempt.
    connect(m_audioWatch, &LiveAudioWatch::connected, this, guarded("QUILLO FFI:", [this] {
                if (m_disposed || !m_stageProPending) return;
                m_stageProPending = false;
                applyStagePro(bridge());
            }));
}

// m_disposed is set first so guarded callbacks running during teardown return early; the MIDI
// connection is cut before keepStage saves the stage on the engine.
LiveScreenController::~LiveScreenController()
{
    m_disposed = true;
    QObject::disconnect(m_midi);
    keepStage();
    // A newer screen may own the hooks already: clear only ours.
    QuilloPresetValues::onGuitarApplied.clearIfOwnedBy(this);
    QuilloPresetValues::onRack80Applied.clearIfOwnedBy(this);
    // The wah and phaser hooks were set in start() with those controllers as owners, so they are
    // cleared through them.
    QuilloPresetValues::onWahApplied.clearIfOwnedBy(m_wahExp);
    QuilloPresetValues::onPhaserApplied.clearIfOwnedBy(m_phaser);
    QuilloPresetValues::onViolaoApplied.clearIfOwnedBy(this);
    // m_wahExp stays null when start() never ran, hence the check.
    if (m_wahExp) m_wahExp->dispose();
}

// Every engine access goes through the Options callback; only m_stageEngine keeps a pointer to an
// engine.
QuilloEngineBridge& LiveScreenController::bridge() const { return m_options.bridge(); }

// Runs once after construction: before it no preset hooks, pedals or MIDI are active and the wah
// and phaser controllers do not exist, while the deferred afterStart and takeBackStage rely on
// them.
void LiveScreenController::start()
{
    debugLine(QStringLiteral("QUILLO DEBUG: LiveOsScreen.initState executado"));
    // A guitar applied from a preset keeps the current piezo effect and the player's input
    // profile, is stored in the background, and triggers a redraw.
    QuilloPresetValues::onGuitarApplied.set(this, [this](int model, int position, double volume, double tone) {
        QuilloGuitarSettings next{model, position, volume, tone, QuilloPresetValues::currentGuitarPiezoFx,
                                  m_guitar.inputProfile};
        m_guitar = next;
        m_guitar.saveInBackground(m_preferences);
        emit changed();
    });
    QuilloPresetValues::onRack80Applied.set(this, [this](const std::optional<QuilloJson>& rack) {
        // The rack state lives in Rack80State; the hook only reloads it from the preset's JSON, an
        // empty optional included.
        Rack80State::fromJson(rack);
        emit changed();
    });

    QuilloWahExpressionController::Hooks hooks;
    hooks.bridge = [this]() -> QuilloEngineBridge& { return bridge(); };
    // Reads the selected card at each call, so switching cards needs no rewiring.
    hooks.values = [this]() -> const QuilloPresetValues& { return *quilloFactoryPresets()[m_selectedIndex]; };
    hooks.hasMorph = [this] { return morphFor(m_selectedIndex).has_value(); };
    hooks.onMorph = [this](double x) { m_morph->expressionMorph(x); };
    // Pedal edits are written into the selected factory card so they travel with that card.
    hooks.onCardChanged = [this](const QuilloJson& wah, const QuilloJson& expression) {
        auto& card = *quilloFactoryPresets()[m_selectedIndex];
        card.wahJson = wah;
        card.expressionJson = expression;
        emit changed();
    };
    m_wahExp = new QuilloWahExpressionController(std::move(hooks), &m_preferences, nullptr, {}, this);
    // The hook captures the controller pointer rather than this and is owned by it, which is why
    // the destructor clears it through m_wahExp.
    QuilloPresetValues::onWahApplied.set(m_wahExp, [wah = m_wahExp](const std::optional<QuilloJson>& w,
                                                                     const std::optional<QuilloJson>& e) {
        wah->onPresetApplied(w, e);
    });
    connect(m_wahExp, &QuilloWahExpressionController::changed, this, &LiveScreenController::changed);

    m_phaser = new QuilloPhaserController([this]() -> QuilloEngineBridge& { return bridge(); },
                                          [this](const QuilloJson& phaser) {
                                              quilloFactoryPresets()[m_selectedIndex]->phaserJson = phaser;
                                              emit changed();
                                          },
                                          this);
    QuilloPresetValues::onPhaserApplied.set(m_phaser, [phaser = m_phaser](const std::optional<QuilloJson>& p) {
        phaser->onPresetApplied(p);
    });
    QuilloPresetValues::onViolaoApplied.set(this, [this](const QuilloTamiroPreamp& preamp) {
        m_preamp = preamp;
        emit changed();
    });
    connect(m_phaser, &QuilloPhaserController::changed, this, &LiveScreenController::changed);

    // Pedals and MIDI start only when the Options ask for them.
    if (m_options.startPedals) m_wahExp->start();
    if (m_options.startMidi) {
        auto& midi = QuilloMidiInput::instance();
        midi.start();
        // The keyboard and MIDI actions act on these messages; the wah and
        // expression pedals see their control changes first.
        m_midi = connect(&midi, &QuilloMidiInput::messageReceived, this,
                         guarded("QUILLO MIDI:", [this](const QuilloMidiMessage& m) { m_input->onMidi(m); }));
    }

    // The sequence does not hold up the first paint; a screen closed meanwhile
    // runs nothing (the timer belongs to it).
    QTimer::singleShot(m_options.startDelayMs, this, [this] {
        runGuarded("QUILLO FFI:", [this] {
            // Connected before the engine starts, so the sequence's own start signals reach the
            // handlers, which check m_inStartSequence.
            followAudioStarts(bridge());
            m_inStartSequence = true;
            // Done resets m_inStartSequence when the lambda's scope ends, including when a step
            // throws, so later audioStarted signals are not ignored for good.
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{m_inStartSequence};
            initAudioEngine();
            afterStart();
        });
        // From here on the running audio is watched for drop-outs.
        if (!m_disposed) runGuarded("QUILLO FFI:", [this] { m_audioWatch->start(); });
    });
}

void LiveScreenController::followAudioStarts(QuilloEngineBridge& engine)
{
    // A start made elsewhere (a backend switch, a restart) follows a time in
    // which a full ring may have dropped messages: the current card goes again.
    // The start sequence's own start is followed by the bank, which sends it.
    connect(&engine, &QuilloEngineBridge::audioStarted, this, guarded("QUILLO FFI:", [this] {
                if (m_disposed) return;
                // A successful start clears any off reason, so the LIVE badge stops showing audio
                // as down.
                m_audioOffReason.clear();
                if (!m_inStartSequence) applyPresetAt(m_selectedIndex);
                emit changed();
            }));
    // The start sequence reads the state itself once its steps are done.
    connect(&engine, &QuilloEngineBridge::audioStartFailed, this, guarded("QUILLO FFI:", [this, &engine] {
                if (m_disposed || m_inStartSequence) return;
                readAudioState(engine);
                emit changed();
            }));
}

void LiveScreenController::readAudioState(QuilloEngineBridge& engine)
{
    // Three outcomes: prepared, not failed and not running gives the paused reason; not prepared,
    // or prepared without a failed start, clears the reason; only a prepared engine whose last
    // start failed gets the device message.
    if (engine.isPrepared() && !engine.lastStartFailed() && !engine.audioRunning()) {
        // Stopped on another screen (Studio's PAUSE): back here a green LIVE
        // would say the rig plays.
        m_audioOffReason = liveAudioPausedReason();
        return;
    }
    if (!engine.isPrepared() || !engine.lastStartFailed()) {
        m_audioOffReason.clear();
        return;
    }
    const auto capture = engine.listCaptureDevices();
    const auto render = engine.listRenderDevices();
    // The render id saved in preferences decides which device the message names.
    m_audioOffReason = liveAudioOffReason(capture, render, QuilloAudioDeviceManager(m_preferences).selectedRenderId());
    debugLine(QStringLiteral("QUILLO OBOE: sem áudio: %1").arg(m_audioOffReason));
}

// Does nothing on an engine never prepared; after a successful start the saved Stage Pro routing
// is fitted again.
void LiveScreenController::retryAudio()
{
    QuilloEngineBridge& engine = bridge();
    if (!engine.isPrepared()) return;
    if (engine.startAudio()) applyStagePro(engine);
}

void LiveScreenController::initAudioEngine()
{
    QuilloEngineBridge& engine = bridge();
    debugLine(QStringLiteral("QUILLO FFI: EngineBridge criado: QuilloEngineBridge"));
    // A prepared engine was started by an earlier screen, so preparation and start are skipped and
    // afterStart takes its stage back instead.
    if (engine.isPrepared()) {
        debugLine(QStringLiteral("QUILLO FFI: engine ja preparado — pulando prepare()/startAudio() (reconexao de UI)"));
        return;
    }
    prepareEngineOnce(engine);
    QuilloAudioDeviceManager devices(m_preferences);
    const QuilloUsbDeviceIds ids = devices.resolveAndroidDeviceIds();
    engine.setUsbDeviceIds(ids.inputDeviceId, ids.outputDeviceId);
    const bool started = engine.startAudio();
    debugLine(QStringLiteral("QUILLO OBOE: startAudio = %1").arg(started ? QStringLiteral("true") : QStringLiteral("false")));
    // Rack, wah/expression and phaser states are sent whether or not the start succeeded, so they
    // are in place once audio does run.
    rack80ApplyAll(engine);
    m_wahExp->reapply(engine);
    m_phaser->reapply(engine);
    if (started) applyStagePro(engine);
}

void LiveScreenController::applyStagePro(QuilloEngineBridge& engine)
{
    // A routing that cannot be applied is reported and stops nothing of the
    // start. A start that returned before its streams ever opened (a sound
    // server that hangs) has no interface to fit the routing to yet: it
    // follows once they open.
    m_stageProPending = false;
    runGuarded("QUILLO STAGE PRO:", [&] {
        // A stagePro callback in the Options takes the place of the saved routing.
        const bool fitted = m_options.stagePro ? m_options.stagePro(engine)
                                               : QuilloStageProStore::applySavedAfterStart(engine, m_preferences);
        m_stageProPending = !fitted;
    });
}

// Runs only from initAudioEngine on an engine not yet prepared. The selected card's NAM model is
// chosen before prepare(); calibration, guitar, device selection and cabinet IRs follow on the
// prepared engine.
void LiveScreenController::prepareEngineOnce(QuilloEngineBridge& engine)
{
    if (!ToneLibraryIrSource::hasRootResolver()) ToneLibraryIrSource::setRootResolver([] { return ToneLibraryLocation::defaultRoot(); });
    try {
        // Blocks until the tone library has warmed up; any exception from it is swallowed.
        ToneLibraryIrSource::warmUp().waitForFinished();
    } catch (...) {
        // The library's warm-up is best effort: the cards play without it.
    }
    engine.selectNamModel(quilloFactoryPresets()[m_selectedIndex]->namModel);
    engine.prepare();
    QuilloInputCalibration(m_preferences).applySaved(engine);
    m_guitar = QuilloGuitarSettings::load(m_preferences);
    m_guitar.applyTo(engine);
    // The static current guitar mirrors the loaded one so preset code reading it sees the player's
    // guitar.
    QuilloPresetValues::currentGuitar = {m_guitar.model, m_guitar.position, m_guitar.volume, m_guitar.tone};
    QuilloPresetValues::currentGuitarPiezoFx = m_guitar.piezoFx;
    QuilloAudioDeviceManager(m_preferences).applyPersistedSelection(engine);
    m_cabinetIrs->extractAll();
    const bool loaded = m_cabinetIrs->loadPersistedSelection(engine);
    debugLine(QStringLiteral("QUILLO CAB: IR persistida carregada (loaded=%1)")
                  .arg(loaded ? QStringLiteral("true") : QStringLiteral("false")));
    // The ready-made presets are seeded alongside; the start does not wait.
    if (m_options.seedReadyMade) m_options.seedReadyMade();
    else QuilloReadyMadePresets::start();
}

void LiveScreenController::afterStart()
{
    if (m_disposed) return;
    QuilloEngineBridge& engine = bridge();
    // Remembers the engine the stage belongs to, so keepStage parks the stage on it even if the
    // bridge callback later returns another engine.
    m_stageEngine = &engine;
    // Read again the guitar the player stored: on a visit that skipped the
    // preparation, the factory card's guitar hook would otherwise store the
    // default input correction over the player's choice.
    m_guitar = QuilloGuitarSettings::load(m_preferences);
    readAudioState(engine);
    // With no stage to take back, morph overrides are wiped from preferences and memory and the
    // first factory bank is loaded without a snack bar.
    if (!takeBackStage(engine)) {
        QuilloMorphStore::clearAll(m_preferences);
        m_morphOverrides.clear();
        if (!m_bankContents.empty()) applyFactoryBankContent(m_bankContents.front(), false);
    }
    // A song board passed in the arguments replaces the bank just loaded or taken back.
    if (m_arguments.songBoard) applySongBoard(*m_arguments.songBoard);
    // keepStage saves nothing until this is set, so a screen closed before its start finished
    // leaves any earlier stage in place.
    m_started = true;
    emit changed();
}

void LiveScreenController::keepStage()
{
    if (!m_started || !m_stageEngine) return;
    // Copies the screen's state, including the morph side read from the morph controller.
    LiveStage stage{m_selectedIndex, m_cardOrder, m_cards, m_currentBank, m_morphOverrides, m_preamp, m_morph->morphB()};
    if (LiveStageHolder* holder = LiveStageHolder::of(*m_stageEngine)) holder->stage = std::move(stage);
    else new LiveStageHolder(m_stageEngine, std::move(stage));
}

bool LiveScreenController::takeBackStage(QuilloEngineBridge& engine)
{
    // The engine still plays what the last screen left: nothing is sent again.
    LiveStageHolder* holder = LiveStageHolder::of(engine);
    // Also refuses a stage on an engine that is not prepared, since that engine plays nothing of
    // it.
    if (!holder || !engine.isPrepared()) return false;
    const LiveStage& stage = holder->stage;
    // A stage with a different card count or an out-of-range index is ignored, and the caller
    // loads the factory bank instead.
    if (stage.cards.size() != m_cards.size() || stage.selectedIndex < 0 ||
        stage.selectedIndex >= static_cast<int>(m_cards.size()))
        return false;
    m_selectedIndex = stage.selectedIndex;
    m_cardOrder = stage.cardOrder;
    m_cards = stage.cards;
    takeCardNames();  // a screen that loaded the cards meanwhile (the Studio tab) named them
    m_currentBank = stage.bank;
    m_morphOverrides = stage.morphOverrides;
    m_preamp = stage.preamp;
    m_morph->takeBackSide(stage.morphB);
    const auto& card = *quilloFactoryPresets().at(static_cast<std::size_t>(m_selectedIndex));
    // The wah and phaser controllers are synced to the selected card's stored values so their
    // state matches the card being played.
    m_wahExp->onPresetApplied(card.wahJson, card.expressionJson);
    m_phaser->onPresetApplied(card.phaserJson);
    debugLine(QStringLiteral("QUILLO DSP: palco mantido (%1)").arg(m_cards.at(static_cast<std::size_t>(m_selectedIndex)).name));
    return true;
}

// A morph stored in the factory card's own JSON comes first; otherwise the override for the
// current bank and index is used; an out-of-range index or neither source gives none.
std::optional<QuilloMorphSettings> LiveScreenController::morphFor(int index) const
{
    const auto& presets = quilloFactoryPresets();
    if (index < 0 || index >= static_cast<int>(presets.size())) return std::nullopt;
    if (presets[index]->morphJson) return QuilloMorphSettings::fromJson(*presets[index]->morphJson);
    const auto found = m_morphOverrides.find(morphKeyFor(index));
    if (found == m_morphOverrides.end()) return std::nullopt;
    return found->second;
}

QString LiveScreenController::morphKeyFor(int index) const
{
    // Example: bank id "abc" and index 3 give "abc#3".
    return m_currentBank.id + QLatin1Char('#') + QString::number(index);
}

void LiveScreenController::setMorphOverride(int index, const QuilloMorphSettings& settings)
{
    m_morphOverrides.insert_or_assign(morphKeyFor(index), settings);
}

// A card carrying its own morph JSON takes the edit there, and a removal clears it; otherwise the
// override map is updated or the entry erased. Either way the card is then stored through
// keepCardEdits.
void LiveScreenController::saveMorphFor(int index, const std::optional<QuilloMorphSettings>& settings)
{
    auto& card = *quilloFactoryPresets().at(static_cast<std::size_t>(index));
    if (card.morphJson) {
        if (settings) card.morphJson = settings->toJson();
        else card.morphJson.reset();
    } else if (settings) {
        setMorphOverride(index, *settings);
    } else {
        m_morphOverrides.erase(morphKeyFor(index));
    }
    keepCardEdits(index);
}

void LiveScreenController::keepCardEdits(int index)
{
    // Only factory banks are written; a song board is a user bank here, so its edits are not
    // stored.
    if (m_currentBank.type != QuilloBankType::factory) return;  // a song board keeps its own
    QuilloPresetValues values = quilloFactoryPresets().at(static_cast<std::size_t>(index))->copy();
    // A morph held only as an override is folded into the saved copy, so reloading the bank brings
    // it back through the edit store.
    if (!values.morphJson)
        if (const auto found = m_morphOverrides.find(morphKeyFor(index)); found != m_morphOverrides.end())
            values.morphJson = found->second.toJson();
    // A failing save is logged and shown on the snack bar unless the screen is disposed; the
    // in-memory card keeps the change either way.
    try {
        QuilloCardEditStore(m_preferences).save(m_currentBank.id, index, values);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("QUILLO DEBUG: card não guardado: %1").arg(QString::fromUtf8(e.what())));
        if (!m_disposed) SnackBar::shared().show(QStringLiteral("Não foi possível guardar a mudança deste card: ") +
                                                 QString::fromUtf8(e.what()));
    }
}

// The callbacks hold a QPointer and the index captured now: a destroyed controller is skipped, and
// switching cards while the editor is open still saves to the card it opened with.
MorphEditorArgs LiveScreenController::morphEditorArgs()
{
    const int index = m_selectedIndex;
    MorphEditorArgs args;
    args.liveGuitar = m_guitar;
    args.presetName = m_cards.at(static_cast<std::size_t>(index)).name;
    args.presetColor = m_cards.at(static_cast<std::size_t>(index)).color;
    args.morph = morphFor(index);
    QPointer<LiveScreenController> alive(this);
    args.onSave = [alive, index](const std::optional<QuilloMorphSettings>& settings) {
        if (alive) alive->saveMorphFor(index, settings);
    };
    args.onApplyDiscrete = [alive](const QuilloPresetValues& values) {
        if (alive) alive->m_morph->applyDiscrete(alive->bridge(), values);
    };
    args.onSaveAsPreset = [alive, index](const QString& name, const QuilloMorphSettings& settings) {
        if (!alive) return;
        QuilloUserPresetStore store(alive->m_preferences);
        saveQuilloMorphPreset(store, *quilloFactoryPresets().at(static_cast<std::size_t>(index)), name, settings,
                              alive->m_cabinetIrs->selectedId());
    };
    args.cabinetName = [alive](const QString& id) {
        return alive ? alive->m_cabinetIrs->displayNameFor(id) : QString();
    };
    return args;
}

void LiveScreenController::applyPresetAt(int index)
{
    QuilloEngineBridge& engine = bridge();
    auto& card = *quilloFactoryPresets().at(static_cast<std::size_t>(index));
    // The morph state is reset before the card is sent, and the card's morph, when there is one,
    // goes along with it.
    m_morph->resetForCard();
    const auto morph = morphFor(index);
    applyQuilloCard(engine, card, morph ? &*morph : nullptr);
    applyPresetCabinetIr(engine, card);
    debugLine(QStringLiteral("QUILLO DSP: %1 aplicado ao Core DSP (via QuilloPresetValues)").arg(m_cards.at(index).name));
}

void LiveScreenController::applyPresetCabinetIr(QuilloEngineBridge& engine, const QuilloPresetValues& values)
{
    // A card without its own IR id keeps the currently selected cabinet IR.
    const QString id = values.cabinetIrId ? *values.cabinetIrId : m_cabinetIrs->selectedId();
    m_cabinetIrs->selectIr(engine, id, false);
}

bool LiveScreenController::morphB() const { return m_morph->morphB(); }

// Tapping the selected card flips the morph side when it has a morph; any other valid tap selects
// and applies the card.
void LiveScreenController::tapCard(int index)
{
    if (index < 0 || index >= static_cast<int>(m_cards.size())) return;
    if (index == m_selectedIndex && morphFor(index)) {
        m_morph->setMorphB(!m_morph->morphB());
        return;
    }
    showCard(index);
}

void LiveScreenController::showCard(int index)
{
    if (index < 0 || index >= static_cast<int>(m_cards.size())) return;
    m_selectedIndex = index;
    // changed is emitted before and after applying, so the new selection is drawn before the
    // engine work and again after it.
    emit changed();
    applyPresetAt(index);
    emit changed();
}

void LiveScreenController::setMorphB(bool b) { m_morph->setMorphB(b); }

void LiveScreenController::toggleCleanBypass()
{
    QuilloEngineBridge& engine = bridge();
    // The bridge keeps the last state the engine queued: a full ring leaves it as it was.
    if (engine.setMasterBypass(!engine.masterBypass())) emit changed();
}

bool LiveScreenController::cleanBypass() const { return bridge().masterBypass(); }

void LiveScreenController::openMorphEditor()
{
    if (m_options.openMorphEditor) m_options.openMorphEditor();
}

void LiveScreenController::morphEditorClosed()
{
    // Sends the card again so edits made in the editor reach the engine.
    if (m_disposed) return;
    emit changed();
    applyPresetAt(m_selectedIndex);
    emit changed();
}

void LiveScreenController::dropCard(int dragged, int target)
{
    const auto order = liveCardReorder(m_cardOrder, dragged, target);
    // Emits only when the order actually changed.
    if (order == m_cardOrder) return;
    m_cardOrder = order;
    emit changed();
}

void LiveScreenController::applyFactoryBankContent(const QuilloFactoryBankContent& content, bool showSnackBar)
{
    auto& presets = quilloFactoryPresets();
    QStringList& names = quilloLiveCardNames();
    const QuilloCardEditStore edits(m_preferences);
    // Walks the shorter of the bank's presets and the shared list; entries beyond it keep their
    // values.
    for (std::size_t i = 0; i < content.presets.size() && i < presets.size(); ++i) {
        // The player's own edits of a card (guitar, morph) over the bank's.
        const auto edited = edits.load(content.bank.id, static_cast<int>(i));
        // A saved edit for this bank and slot replaces the bank's value as a whole.
        presets[i]->copyValuesFrom(edited ? *edited : content.presets[i]);
        if (static_cast<qsizetype>(i) < content.displayNames.size() && static_cast<qsizetype>(i) < names.size())
            names[static_cast<qsizetype>(i)] = content.displayNames[static_cast<qsizetype>(i)];
    }
    takeCardNames();
    m_currentBank = content.bank;
    emit changed();
    // The selected index carries over, so the same slot of the new bank is sent.
    applyPresetAt(m_selectedIndex);
    if (showSnackBar && !m_disposed) SnackBar::shared().show(content.bank.name + QStringLiteral(" carregado no Live"));
}

// Copies the shared names onto the cards up to the shorter of the two lengths.
void LiveScreenController::takeCardNames()
{
    const QStringList& names = quilloLiveCardNames();
    for (std::size_t i = 0; i < m_cards.size() && static_cast<qsizetype>(i) < names.size(); ++i)
        m_cards[i].name = names[static_cast<qsizetype>(i)];
}

void LiveScreenController::applySongBoard(const QuilloSongBoard& board)
{
    loadSongBoardIntoCards(board);
    takeCardNames();
    // A "song:" prefix and the user type keep song edits out of the factory edit store and give
    // its morph keys their own bank id.
    m_currentBank = {QStringLiteral("song:") + board.id, board.songName, QuilloBankType::user};
    emit changed();
    applyPresetAt(m_selectedIndex);
    if (!m_disposed)
        SnackBar::shared().show(QStringLiteral("Música \"%1\" carregada no Live").arg(board.songName));
}

void LiveScreenController::fastModeLost()
{
    // The player's own switch to the stable mode stores it before the restart.
    if (m_disposed || QuilloAudioDeviceManager(m_preferences).audioBackend(bridge()).backend != 2) return;
    SnackBar::shared().show(QStringLiteral("O modo Rápido caiu e o áudio voltou para o ESTÁVEL (ALSA). Para tentar de "
                                           "novo, toque na latência e em LIGAR BAIXA LATÊNCIA."),
                            kFastModeLostNoticeMs, std::nullopt, true);
}

void LiveScreenController::openSourceSetlist()
{
    // Does nothing without a show id or a sheet callback; a board picked after the controller is
    // gone is dropped.
    if (!m_arguments.showId) return;
    if (m_options.showSongsSheet)
        m_options.showSongsSheet(m_arguments, [self = QPointer<LiveScreenController>(this)](const QuilloSongBoard& b) {
            if (self) self->applySongBoard(b);
        });
}

// The change is written into the selected card's JSON before it is sent, so applying the card
// again reproduces it.
void LiveScreenController::changeViolao(const std::function<void(QuilloTamiroPreamp&)>& change)
{
    change(m_preamp);
    quilloFactoryPresets()[m_selectedIndex]->violaoJson = m_preamp.toJson();
    m_preamp.sendTo(bridge());
    emit changed();
}

void LiveScreenController::toggleBoost()
{
    changeViolao([](QuilloTamiroPreamp& p) { p.boostOn = !p.boostOn; });
}

void LiveScreenController::toggleAntiFeedback()
{
    // Toggles between 0 and 0.5: any level above 0, such as 0.2, turns it off to 0.
    changeViolao([](QuilloTamiroPreamp& p) { p.antiFeedback = p.antiFeedback > 0 ? 0.0 : 0.5; });
}

void LiveScreenController::onRack80PanelChanged()
{
    // Copies the rack state into the selected card so the card carries the panel's edits.
    quilloFactoryPresets()[m_selectedIndex]->rack80Json = Rack80State::toJson();
    emit changed();
}

void LiveScreenController::changeGuitar(const QuilloGuitarSettings& next)
{
    m_guitar = next;
    emit changed();
    sendGuitar();
}

// Sends the guitar to the engine, saves it, copies it into the selected card and the static
// current guitar, then stores the card edit for factory banks.
void LiveScreenController::sendGuitar()
{
    m_guitar.applyTo(bridge());
    m_guitar.saveInBackground(m_preferences);
    auto& card = *quilloFactoryPresets()[m_selectedIndex];
    card.guitarModel = m_guitar.model;
    card.guitarPosition = m_guitar.position;
    card.guitarVolume = m_guitar.volume;
    card.guitarTone = m_guitar.tone;
    card.guitarPiezoFx = m_guitar.piezoFx;
    QuilloPresetValues::currentGuitar = {m_guitar.model, m_guitar.position, m_guitar.volume, m_guitar.tone};
    QuilloPresetValues::currentGuitarPiezoFx = m_guitar.piezoFx;
    keepCardEdits(m_selectedIndex);
}

void LiveScreenController::liveSetupClosed(bool hadMorph)
{
    if (m_disposed) return;
    emit changed();
    // The card is sent again only if it had a morph before the setup opened or has one now, so a
    // morph added or removed reaches the engine.
    if (hadMorph || morphFor(m_selectedIndex)) {
        applyPresetAt(m_selectedIndex);
        emit changed();
    }
}

}  // namespace quillo::app
