/*
 * Drives the Stage Pro screen: it loads the routing saved for the current interface, applies each
 * edit to the engine at once and saves it shortly after, and ticks the meters on a timer. Edits go
 * through apply, which sends the whole float block, schedules the deferred save, folds stereo on
 * mono outputs into a sum and emits changed. open must run before the meters tick or anything is
 * saved, and close stops the timers and writes any pending save. The audio-mode part records the
 * chosen backend and restarts the engine, reporting the outcome after a settle delay.
 */
#include "features/stage_pro/stage_pro_controller.h"

#include "engine_bridge/engine_bridge.h"
#include "features/rig/audio_device_manager.h"
#include "features/stage_pro/stage_pro_store.h"
#include "shared/event_guard.h"
#include "shared/preferences_store.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <set>

namespace quillo::app {
namespace {

constexpr const char* kPrefix = "QUILLO STAGE:";

// A single clock started on first use, so only differences between its readings mean anything; tap
// relies on that.
std::int64_t monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

}  // namespace

StageProController::StageProController(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks))
{
    // Missing hooks fall back to Qt timers and the monotonic clock; all three timers are created
    // here, before any method uses them.
    if (!m_hooks.timers) m_hooks.timers = &makeQtPeriodicTimer;
    if (!m_hooks.nowMs) m_hooks.nowMs = &monotonicMs;
    m_meterTimer = m_hooks.timers();
    m_saveTimer = m_hooks.timers();
    m_settleTimer = m_hooks.timers();
}

StageProController::~StageProController()
{
    // Closing on destruction writes a pending save; any exception is caught by the guard instead
    // of leaving the destructor.
    runGuarded(kPrefix, [this] { close(); });
}

PreferencesStore& StageProController::preferences() const
{
    return m_hooks.preferences ? *m_hooks.preferences : PreferencesStore::shared();
}

void StageProController::open()
{
    // A second open does nothing, so the saved routing is not reloaded over unsaved edits.
    if (m_opened) return;
    m_opened = true;
    QuilloEngineBridge& engine = bridge();
    const QuilloAudioBackendChoice saved = QuilloAudioDeviceManager(preferences()).audioBackend(engine);
    m_backend = saved.backend;
    m_asioBuffer = saved.buffer;
    m_asioDriver = saved.driver;
    m_asioCompiled = engine.asioCompiled();
    if (m_asioCompiled) m_asioDrivers = engine.listAsioDrivers();
    // With no driver saved, the first listed ASIO driver becomes the choice.
    if (m_asioDriver.isEmpty() && !m_asioDrivers.isEmpty()) m_asioDriver = m_asioDrivers.front();

    m_info = engine.stageInfo();
    if (m_info) {
        // The routing is keyed by the interface's output name; nothing stored, or an unreadable
        // store, gives the default configuration.
        m_config = QuilloStageProStore::load(m_info->outputName, preferences()).value_or(StageProConfig{});
        const std::vector<StageLayout> offered = StageLayout::forChannels(m_info->outputChannels);
        // A routing without outputs starts from the first layout for this interface; stored
        // outputs are kept as they are.
        if (m_config.outputs.empty() && !offered.empty()) m_config.outputs = offered.front().outputs;
    }
    m_loading = false;
    m_meters.reset(outputChannels());
    fixMonoModes();
    // Meters are read only after the configuration and sizes are set, since each tick needs m_info
    // and the reset lists.
    m_meterTimer->start(kMeterTickMs, guarded(kPrefix, [this] { tickMeters(); }));
    emit changed();
}

void StageProController::close()
{
    m_meterTimer->stop();
    m_settleTimer->stop();
    // The save is written only if one was still pending, so closing without edits writes nothing.
    if (m_saveTimer->isActive()) {
        m_saveTimer->stop();
        saveNow();
    }
}

bool StageProController::saving() const { return m_saveTimer->isActive(); }

void StageProController::saveNow()
{
    // Without stage info there is no output name to save under, so nothing is stored.
    if (!m_info) return;
    QuilloStageProStore::save(m_info->outputName, m_config, preferences());
}

void StageProController::apply()
{
    const StageProConfig::Block block = m_config.toFloats();
    // The engine gets the block immediately, so an edit is heard before it is saved.
    bridge().setStageConfig(block);
    // The save runs after kSaveDelayMs and stops its own timer, so it writes once per scheduling.
    m_saveTimer->start(kSaveDelayMs, guarded(kPrefix, [this] {
                           m_saveTimer->stop();
                           saveNow();
                       }));
    // Applied after sending, so the block just sent may still hold stereo for a mono output; the
    // next apply sends the sum.
    fixMonoModes();
    emit changed();
}

// A mono output cannot play stereo: it shows (and next sends) the sum.
void StageProController::fixMonoModes()
{
    for (StageOutput& o : m_config.outputs)
        if (o.channels == 1 && o.mode == StageMode::stereo) o.mode = StageMode::sum;
}

void StageProController::editOutput(int outputIndex, const std::function<void(StageOutput&)>& edit)
{
    // Out-of-range indexes are ignored and nothing is sent or saved.
    if (outputIndex < 0 || outputIndex >= static_cast<int>(m_config.outputs.size())) return;
    edit(m_config.outputs[static_cast<std::size_t>(outputIndex)]);
    apply();
}

// --- State -----------------------------------------------------------------------

QStringList StageProController::warnings() const
{
    // With Stage Pro off the routing is not in use, so no warnings are shown.
    if (!m_config.enabled) return {};
    return m_config.problemsFor(inputChannels(), outputChannels());
}

// Returns the lowest output channel no output covers, e.g. on 4 outputs with a pair on 0-1 and a
// mono on 3 it gives 2.
std::optional<int> StageProController::freeChannel() const
{
    std::set<std::int64_t> used;
    for (const StageOutput& o : m_config.outputs)
        for (std::int64_t c = o.channel; c <= o.lastChannel(); ++c) used.insert(c);
    for (int c = 0; c < outputChannels(); ++c)
        if (!used.count(c)) return c;
    return std::nullopt;
}

bool StageProController::canAddOutput() const
{
    return static_cast<int>(m_config.outputs.size()) < StageProConfig::kMaxOutputs && freeChannel().has_value();
}

std::vector<StageChannelOption> StageProController::channelOptions(int outputIndex) const
{
    std::vector<StageChannelOption> options;
    const int n = outputChannels();
    // Pairs start only on even channels, so 4 outputs give mono 1, pair 1-2, mono 2, mono 3, pair
    // 3-4, mono 4.
    for (int i = 0; i < n; ++i) {
        options.push_back({i, 1, QStringLiteral("Saída %1 (mono)").arg(i + 1)});
        if (i % 2 == 0 && i + 1 < n) options.push_back({i, 2, QStringLiteral("Saídas %1-%2 (par)").arg(i + 1).arg(i + 2)});
    }
    if (outputIndex >= 0 && outputIndex < static_cast<int>(m_config.outputs.size())) {
        const StageOutput& o = m_config.outputs[static_cast<std::size_t>(outputIndex)];
        const bool listed = std::any_of(options.begin(), options.end(), [&](const StageChannelOption& option) {
            return option.channel == o.channel && option.channels == o.channels;
        });
        // A current setting outside this list, such as a pair starting on an odd channel or one
        // beyond the interface, is added so the selector can still show it.
        if (!listed) {
            const QString label = o.channels == 1 ? QStringLiteral("Saída %1 (mono)").arg(std::int64_t{o.channel} + 1)
                                                  : QStringLiteral("Saídas %1-%2 (par)")
                                                        .arg(std::int64_t{o.channel} + 1)
                                                        .arg(std::int64_t{o.channel} + 2);
            options.push_back({o.channel, o.channels, label});
        }
    }
    return options;
}

bool StageProController::outputMissing(int outputIndex) const
{
    // Uses at, so an index outside the list throws rather than being ignored.
    return m_config.outputs.at(static_cast<std::size_t>(outputIndex)).lastChannel() >= outputChannels();
}

QString StageProController::outputTitle(int outputIndex) const
{
    const StageOutput& o = m_config.outputs.at(static_cast<std::size_t>(outputIndex));
    return QStringLiteral("SAÍDA %1  ·  ").arg(outputIndex + 1) + o.channelLabel() + QStringLiteral("  ·  ") +
           stageRoleLabel(o.role);
}

QString StageProController::outputsInUse() const
{
    // With Stage Pro off the engine plays plain stereo, so that is what is described.
    if (!m_config.enabled) return QStringLiteral("saída normal (1 = L, 2 = R)");
    QStringList parts;
    for (const StageOutput& o : m_config.outputs) parts << o.channelLabel() + QLatin1Char(' ') + stageRoleLabel(o.role);
    return parts.join(QStringLiteral("  ·  "));
}

std::optional<int> StageProController::litBeat() const
{
    // A beat is lit only while the click is on and the flash from the last beat is still counting.
    if (!m_config.clickOn || m_meters.beatFlash() <= 0) return std::nullopt;
    return m_meters.beatInBar();
}

// --- Edits ------------------------------------------------------------------------

void StageProController::setEnabled(bool on)
{
    // Turning on with no outputs fills in the first layout, so enabling never leaves the routing
    // empty when a layout fits.
    if (on && m_config.outputs.empty()) {
        const std::vector<StageLayout> offered = layouts();
        if (!offered.empty()) m_config.outputs = offered.front().outputs;
    }
    m_config.enabled = on;
    apply();
}

void StageProController::useLayout(int layoutIndex)
{
    const std::vector<StageLayout> offered = layouts();
    if (layoutIndex < 0 || layoutIndex >= static_cast<int>(offered.size())) return;
    m_config.outputs = offered[static_cast<std::size_t>(layoutIndex)].outputs;
    apply();
}

void StageProController::removeOutput(int outputIndex)
{
    if (outputIndex < 0 || outputIndex >= static_cast<int>(m_config.outputs.size())) return;
    m_config.outputs.erase(m_config.outputs.begin() + outputIndex);
    apply();
}

void StageProController::addOutput()
{
    const std::optional<int> channel = freeChannel();
    // Both limits are checked: a free channel and room under the eight-output cap.
    if (!channel || static_cast<int>(m_config.outputs.size()) >= StageProConfig::kMaxOutputs) return;
    StageOutput o;
    o.channel = *channel;
    o.channels = 1;
    o.role = StageRole::monitor;
    o.mode = StageMode::stereo;  // shown (and next sent) as the sum: it is mono
    m_config.outputs.push_back(o);
    apply();
}

void StageProController::setRole(int i, StageRole role) { editOutput(i, [&](StageOutput& o) { o.role = role; }); }

void StageProController::setOutputChannels(int i, int channel, int channels)
{
    editOutput(i, [&](StageOutput& o) {
        o.channel = channel;
        // The width is clamped but the channel is stored as given; problemsFor reports one beyond
        // the interface.
        o.channels = std::clamp(channels, 1, 2);
    });
}

void StageProController::setMode(int i, StageMode mode) { editOutput(i, [&](StageOutput& o) { o.mode = mode; }); }
void StageProController::setInvertPhase(int i, bool on) { editOutput(i, [&](StageOutput& o) { o.invertPhase = on; }); }
void StageProController::setLevelDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.levelDb = db; }); }
void StageProController::setGuitarDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.guitarDb = db; }); }
void StageProController::setClickDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.clickDb = db; }); }
void StageProController::setReturnDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.returnDb = db; }); }
void StageProController::setEqOn(int i, bool on) { editOutput(i, [&](StageOutput& o) { o.eqOn = on; }); }
void StageProController::setLowCutHz(int i, double hz) { editOutput(i, [&](StageOutput& o) { o.lowCutHz = hz; }); }

void StageProController::setHighCutHz(int i, double sliderHz)
{
    // The slider's top position, 20000 Hz or more, means the high cut is off, stored as 0.
    editOutput(i, [&](StageOutput& o) { o.highCutHz = sliderHz >= 20000.0 ? 0.0 : sliderHz; });
}

void StageProController::setLowDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.lowDb = db; }); }
void StageProController::setMidDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.midDb = db; }); }
void StageProController::setMidHz(int i, double hz) { editOutput(i, [&](StageOutput& o) { o.midHz = hz; }); }
void StageProController::setHighDb(int i, double db) { editOutput(i, [&](StageOutput& o) { o.highDb = db; }); }

void StageProController::setReturnInputL(int input)
{
    m_config.returnInputL = input;
    // Clearing the left return input clears the right one as well, so a right input never stands
    // alone.
    if (input == -1) m_config.returnInputR = -1;
    apply();
}

void StageProController::setReturnInputR(int input)
{
    // The right input can only be set while a left one is chosen; otherwise it stays -1.
    m_config.returnInputR = m_config.returnInputL == -1 ? -1 : input;
    apply();
}

void StageProController::setClickOn(bool on)
{
    m_config.clickOn = on;
    // Bumping the count makes the engine restart the bar when the click is switched.
    ++m_config.clickRestartCount;
    apply();
}

void StageProController::setBpm(double bpm)
{
    // A non-finite value is ignored; anything else is held to kMinBpm..kMaxBpm.
    if (!std::isfinite(bpm)) return;
    m_config.bpm = std::clamp(bpm, kMinBpm, kMaxBpm);
    apply();
}

void StageProController::stepBpm(int delta) { setBpm(m_config.bpm + delta); }

void StageProController::setBpmFromSlider(double bpm) { setBpm(std::round(bpm)); }

void StageProController::tap()
{
    const std::int64_t now = m_hooks.nowMs();
    // A gap longer than kTapResetMs starts a new tap sequence, and only the last kMaxTaps taps are
    // kept.
    if (!m_taps.empty() && now - m_taps.back() > kTapResetMs) m_taps.clear();
    if (static_cast<int>(m_taps.size()) >= kMaxTaps) m_taps.erase(m_taps.begin());
    m_taps.push_back(now);
    if (m_taps.size() < 2) return;
    // The mean gap over the kept taps, e.g. taps at 0, 500 and 1000 ms give 1000 / 2 = 500 ms.
    const double interval =
        static_cast<double>(m_taps.back() - m_taps.front()) / static_cast<double>(m_taps.size() - 1);
    if (!(interval > 0.0)) return;  // two taps in the same millisecond give no tempo
    // Rounded to 0.1 BPM: 600000 / 500 = 1200, rounded and divided by 10 gives 120.0.
    setBpm(std::round(600000.0 / interval) / 10.0);
}

void StageProController::setBeatsPerBar(int beats)
{
    m_config.beatsPerBar = beats;
    // A new bar length restarts the bar; subdivision, sound and accent below change without a
    // restart.
    ++m_config.clickRestartCount;
    apply();
}

void StageProController::setSubdivision(int subdivision)
{
    m_config.subdivision = subdivision;
    apply();
}

void StageProController::setSound(int sound)
{
    m_config.sound = sound;
    apply();
}

void StageProController::setAccent(bool on)
{
    m_config.accent = on;
    apply();
}

void StageProController::setSumTrimDb(double db)
{
    m_config.sumTrimDb = db;
    apply();
}

void StageProController::backToNormalOutput()
{
    if (!m_config.enabled) return;
    m_config.enabled = false;
    apply();
}

// --- Audio mode ----------------------------------------------------------------------

std::vector<StageBackendOption> StageProController::backendOptions() const
{
    // Backend numbers are 0 stable, 2 fast and 1 ASIO, one ASIO entry per listed driver.
    std::vector<StageBackendOption> options{{0, {}, QStringLiteral("Estável (recomendado)")},
                                            {2, {}, QStringLiteral("Rápido (menor latência)")}};
    if (m_asioCompiled)
        for (const QString& driver : m_asioDrivers)
            options.push_back({1, driver, QStringLiteral("Baixa latência (ASIO): ") + driver});
    return options;
}

int StageProController::selectedBackendOption() const
{
    const std::vector<StageBackendOption> options = backendOptions();
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].backend == m_backend && (m_backend != 1 || options[i].driver == m_asioDriver))
            return static_cast<int>(i);
    return 0;
}

QString StageProController::fastFallbackWarning() const
{
    // Shown only when fast mode is chosen but the engine reports it is running in shared mode.
    if (m_backend != 2 || !m_info || m_info->mode != QLatin1String("COMPARTILHADO")) return {};
    return QStringLiteral("Este computador não acompanhou o modo Rápido, então a QUILLO voltou ao Estável para o "
                          "som não picotar. Deixe em Estável (recomendado).");
}

void StageProController::chooseBackend(int optionIndex)
{
    const std::vector<StageBackendOption> options = backendOptions();
    if (optionIndex < 0 || optionIndex >= static_cast<int>(options.size())) return;
    const StageBackendOption& option = options[static_cast<std::size_t>(optionIndex)];
    // Only records the choice; nothing restarts until applyBackend.
    m_backend = option.backend;
    if (option.backend == 1) m_asioDriver = option.driver;
    emit changed();
}

void StageProController::chooseAsioBuffer(int frames)
{
    m_asioBuffer = frames;
    emit changed();
}

void StageProController::applyBackend()
{
    // A restart in progress blocks another until finishRestart clears the flag.
    if (m_restarting) return;
    m_restarting = true;
    m_backendMessage.clear();
    emit changed();
    bool started = false;
    try {
        // The choice is saved before the restart, so it is kept even if the audio fails to start.
        QuilloAudioDeviceManager(preferences()).saveAudioBackend(m_backend, m_asioBuffer, m_asioDriver);
        QuilloEngineBridge& engine = bridge();
        engine.setAudioBackend(m_backend == 1, m_asioBuffer, m_asioDriver, m_backend == 2);
        engine.stopAudio();
        started = engine.startAudio();
    } catch (...) {
        m_restarting = false;  // the button comes back; the failure is shown by the caller's guard
        emit changed();
        throw;
    }
    // The outcome is checked only after kRestartSettleMs, giving the engine time before its stage
    // info is read.
    m_settleTimer->start(kRestartSettleMs, guarded(kPrefix, [this, started] {
                             m_settleTimer->stop();
                             finishRestart(started);
                         }));
}

void StageProController::finishRestart(bool started)
{
    std::optional<QuilloStageInfo> info;
    try {
        info = bridge().stageInfo();
    } catch (...) {
        m_restarting = false;
        emit changed();
        throw;
    }
    // The order matters: a failed start wins; otherwise a requested ASIO that the engine does not
    // report as running gets its own message.
    if (!started)
        m_backendMessage = QStringLiteral("O áudio não reiniciou. Verifique a interface e o log de diagnóstico.");
    else if (m_backend == 1 && (!info || info->mode != QLatin1String("ASIO")))
        m_backendMessage = QStringLiteral("O ASIO não abriu com \"") + m_asioDriver +
                           QStringLiteral("\"; a QUILLO continua no ALSA. Confira se a interface está ligada e se "
                                          "nenhum outro programa está usando o ASIO dela.");
    else
        m_backendMessage.clear();
    m_restarting = false;
    // The new info may have a different output count, so the meters are resized to match.
    m_info = info;
    m_meters.reset(outputChannels());
    emit changed();
}

// --- Meters ---------------------------------------------------------------------------

void StageProController::tickMeters()
{
    // Without stage info there is nothing to read and the meters keep their last values.
    if (!m_info) return;
    QuilloEngineBridge& engine = bridge();
    // Kept in a member because the reading below holds only a pointer to it.
    m_read = engine.readStageMeters();
    StageMeterState::Reading reading;
    reading.meters = &m_read;
    reading.returnPeak = engine.stageReturnPeak();
    reading.beatCount = engine.stageClickBeatCount();
    reading.beatInBar = engine.stageClickBeatInBar();
    // The signal fires only when the meter signature changed, not on every tick.
    if (m_meters.tick(reading)) emit metersChanged();
}

}  // namespace quillo::app
