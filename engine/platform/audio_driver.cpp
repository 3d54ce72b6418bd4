#include "audio_driver.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/device_inventory.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"
#include "platform/line_queue.h"

namespace quillo::dsp::platform {

namespace {
constexpr int kStartAttempts = 5;
constexpr uint32_t kStartRetryPauseMs = 300;
constexpr uint32_t kReopenPauseMs = 500;
}  // namespace

AudioDriver::AudioDriver(std::shared_ptr<IAudioHost> host) : m_state(std::make_unique<DriverState>())
{
    m_state->host = watchedHost(std::move(host));
    m_state->deviceLists = std::make_unique<BoundedDeviceList>(m_state->host);
}

AudioDriver::~AudioDriver()
{
    stop();
    releaseStreams();
}

bool AudioDriver::start(const ProcessSpec& spec, AudioCallback callback)
{
    DriverState& s = *m_state;
    if (s.running.load()) return true;
    if (s.audioThread.joinable() && s.audioThread.get_id() != std::this_thread::get_id()) s.audioThread.join();
    stopWatchdog();
    s.requestedSpec = spec;
    s.callback = callback;
    ensureLineQueueDrained();

    s.inventoryLogged = false;
    s.connectionCount.store(0, std::memory_order_relaxed);
    s.exclusiveDisabledForSession = false;
    s.exclusiveDropCount = 0;
    s.sharedLowLatencyOff = false;
    s.lastGoodExclusivePeriod = 0;
    s.observedRenderPeriodMs = 0.0;
    {
        std::lock_guard lock(s.driverMutex);
        s.asioInfo.clear();
    }

    if (const Status init = s.host->initThread(); !succeeded(init)) {
        driverLog("preparo da thread de audio falhou hr=0x%08lX", static_cast<unsigned long>(code(init)));
        return false;
    }

    // The first open runs on the audio thread, under its watch: a sound server
    // that hangs would otherwise hold the caller (the window) for as long.
    s.firstOpen.store(FirstOpen::Pending);
    s.openWaiting.store(false);
    s.lastFlowMs.store(s.host->clock().tickMs(), std::memory_order_relaxed);
    s.running.store(true);
    if (!launchAudioThread(ThreadRole::FirstOpen)) {
        s.running.store(false);
        return false;
    }
    const std::shared_ptr<AudioThreadTicket> opener = s.audioTicket;
    const std::thread::id openerId = s.audioThread.get_id();
    startWatchdog();
    return awaitFirstOpen(*opener, openerId);
}

// Waits for the first open's verdict while the open makes progress. It stops
// waiting when one call stays inside the platform too long, the open waits
// for an earlier one still stuck, or a device listing already hangs (the open
// lists too): the start then says the audio runs, and the audio thread goes
// on opening (the stall reading tells a screen the audio is not there yet).
bool AudioDriver::awaitFirstOpen(const AudioThreadTicket& opener, std::thread::id openerId)
{
    DriverState& s = *m_state;
    constexpr uint64_t kCallBoundMs = 1500;
    constexpr uint64_t kWholeBoundMs = 5000;
    StuckCallDetector detector;
    const uint64_t startedMs = watcherNowMs();
    const char* why = nullptr;
    while (s.firstOpen.load() == FirstOpen::Pending) {
        const uint64_t now = watcherNowMs();
        if (detector.stuckCall(opener.watch, now, kCallBoundMs) != 0)
            why = "uma chamada da abertura nao voltou";
        else if (s.openWaiting.load())
            why = "a abertura espera uma anterior ainda presa";
        else if (s.deviceLists->stuck())
            why = "a lista de dispositivos ja nao respondia";
        else if (now - startedMs >= kWholeBoundMs)
            why = "a abertura ainda nao terminou";
        if (why != nullptr) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FirstOpen verdict = FirstOpen::Pending;
    if (s.firstOpen.compare_exchange_strong(verdict, FirstOpen::Detached)) {
        s.host->clock().endStandIn(openerId);
        driverLog("AUDIO_WATCHDOG start(): %s em %llu ms (servidor de som travado?) — a janela nao espera mais; o audio "
                  "segue abrindo na thread de audio",
                  why, static_cast<unsigned long long>(watcherNowMs() - startedMs));
        return true;
    }
    // Detached here: the watchdog replaced the opener, and its successor opens.
    if (verdict != FirstOpen::Failed) return true;
    // Failed: the thread has released what it opened and ends by itself.
    stopWatchdog();
    s.running.store(false);
    if (s.audioThread.joinable()) s.audioThread.join();
    s.audioTicket.reset();
    return false;
}

void AudioDriver::startWatchdog()
{
    DriverState& s = *m_state;
    {
        std::lock_guard lock(s.watchdogMutex);
        s.watchdogStop = false;
    }
    try {
        s.watchdog = std::thread([this] { watchdogMain(); });
    } catch (const std::system_error& e) {
        // The audio plays without it; only a hung plug-in call goes unnoticed.
        driverLog("falha ao criar o vigia da thread de audio: %s", e.what());
    }
}

namespace {

// A thread given up inside a call whose call came back: the driver has moved
// on without it. It closes the streams it was left holding (its server
// answers again) and ends, touching nothing of the driver's.
void releaseLeftBehind(AudioThreadTicket& ticket) noexcept
{
    ticket.returned.store(true, std::memory_order_release);
    std::unique_ptr<IStream> capture;
    std::unique_ptr<IStream> render;
    {
        // Waits for the hand-over, which the one who gave it up is finishing.
        std::lock_guard lock(ticket.mutex);
        capture = std::move(ticket.leftCapture);
        render = std::move(ticket.leftRender);
    }
    const bool held = capture || render;
    capture.reset();
    render.reset();
    driverLog("AUDIO_WATCHDOG a chamada travada voltou depois de abandonada: a thread antiga %ssai sem tocar no driver",
              held ? "fechou os seus streams e " : "");
}

}  // namespace

bool AudioDriver::launchAudioThread(ThreadRole role)
{
    DriverState& s = *m_state;
    try {
        auto ticket = std::make_shared<AudioThreadTicket>();
        ticket->host = s.host;
        s.audioThread = std::thread([this, ticket, role] {
            try {
                CallWatchScope watch(ticket->watch);
                audioThreadMain(role);
            } catch (const CallAbandoned&) {
                releaseLeftBehind(*ticket);
            }
            ticket->finished.store(true, std::memory_order_release);
        });
        s.audioTicket = std::move(ticket);
    } catch (const std::exception& e) {
        driverLog("falha ao criar a thread de audio: %s", e.what());
        return false;
    }
    return true;
}

void AudioDriver::stop()
{
    DriverState& s = *m_state;
    const bool wasRunning = s.running.exchange(false);
    s.host->interruptWaits();
    // First: the watchdog may be handing the audio thread on to a new one.
    stopWatchdog();
    const bool onAudioThread = s.audioThread.joinable() && s.audioThread.get_id() == std::this_thread::get_id();
    if (onAudioThread) {
        // Joining itself would deadlock; the loop ends by itself now that running is false.
        if (wasRunning) driverLog("stop() chamado na propria thread de audio: sem join");
        return;
    }
    if (!wasRunning && !s.audioThread.joinable()) return;
    if (s.audioThread.joinable()) endAudioThread();
    releaseStreams();
}

void AudioDriver::stopWatchdog() noexcept
{
    DriverState& s = *m_state;
    {
        std::lock_guard lock(s.watchdogMutex);
        s.watchdogStop = true;
    }
    s.watchdogWake.notify_all();
    if (s.watchdog.joinable()) s.watchdog.join();
}

// The thread ends by itself now that running is false, unless it is held
// inside a platform call: then it is left behind, so that stop returns
// within its bound whatever the plug-in does.
void AudioDriver::endAudioThread() noexcept
{
    DriverState& s = *m_state;
    constexpr uint64_t kStopWaitMs = 400;
    constexpr uint64_t kStuckWhileStoppingMs = 100;
    const std::shared_ptr<AudioThreadTicket> ticket = s.audioTicket;
    StuckCallDetector detector;
    const uint64_t startedMs = watcherNowMs();
    while (ticket && !ticket->finished.load(std::memory_order_acquire)) {
        const uint64_t now = watcherNowMs();
        if (now - startedMs >= kStopWaitMs) {
            const uint64_t seen = detector.stuckCall(ticket->watch, now, kStuckWhileStoppingMs);
            if (seen != 0 && leaveStuckThreadBehind(seen, detector.insideForMs(now), true)) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    s.audioThread.join();
    s.audioTicket.reset();
}

void AudioDriver::watchdogMain() noexcept
{
    DriverState& s = *m_state;
    constexpr auto kLookEvery = std::chrono::milliseconds(50);
    StuckCallDetector detector;
    uint64_t waitedFor = 0;  // the stuck open already logged
    std::unique_lock lock(s.watchdogMutex);
    while (!s.watchdogStop) {
        s.watchdogWake.wait_for(lock, kLookEvery, [&] { return s.watchdogStop; });
        if (s.watchdogStop || !s.running.load()) continue;
        const std::shared_ptr<AudioThreadTicket> ticket = s.audioTicket;
        if (!ticket) continue;
        const uint64_t now = watcherNowMs();
        const uint64_t seen = detector.stuckCall(ticket->watch, now);
        if (seen == 0) continue;
        if (ticket->watch.kind() == CallKind::Open) {
            // The server neither answers nor refuses a new conversation: a
            // second open would hang beside it. This one goes on when it answers.
            if (seen != waitedFor) {
                waitedFor = seen;
                driverLog("AUDIO_WATCHDOG abertura sem resposta ha %llu ms dentro do plug-in/servidor de som — provavel "
                          "servidor travado; esperando ele responder, sem abrir outra",
                          static_cast<unsigned long long>(detector.insideForMs(now)));
            }
            continue;
        }
        if (leaveStuckThreadBehind(seen, detector.insideForMs(now), false)) detector = {};
    }
}

bool AudioDriver::leaveStuckThreadBehind(uint64_t seen, uint64_t insideMs, bool stopping) noexcept
{
    DriverState& s = *m_state;
    const std::shared_ptr<AudioThreadTicket> ticket = s.audioTicket;
    {
        std::lock_guard handOver(ticket->mutex);
        if (!ticket->watch.abandon(seen)) return false;
        // From here the old thread can never come back into the driver: what
        // it held is its own to close once its call returns.
        ticket->leftCapture = std::move(s.captureClient);
        ticket->leftRender = std::move(s.renderClient);
    }
    {
        std::lock_guard lock(s.leftBehindMutex);
        std::erase_if(s.leftBehind, [](const auto& t) { return t->finished.load(std::memory_order_acquire); });
        s.leftBehind.push_back(ticket);
    }
    s.servicesReady = false;
    s.exclusiveActive = false;
    s.sharedLowLatencyOpen = false;
    s.host->clock().endStandIn(s.audioThread.get_id());
    s.audioThread.detach();
    s.audioTicket.reset();
    if (stopping) {
        driverLog("AUDIO_WATCHDOG stop(): a thread de audio esta presa ha %llu ms dentro do plug-in/dispositivo — "
                  "deixada para tras, sem join",
                  static_cast<unsigned long long>(insideMs));
        return true;
    }
    // A start still waiting for its first open hears that the audio goes on opening.
    FirstOpen pending = FirstOpen::Pending;
    s.firstOpen.compare_exchange_strong(pending, FirstOpen::Detached);
    driverLog("AUDIO_WATCHDOG chamada de audio travada ha %llu ms dentro do plug-in/dispositivo — provavel "
              "desconexao (servidor de som reiniciado?); thread antiga deixada para tras, reabrindo em outra",
              static_cast<unsigned long long>(insideMs));
    if (!launchAudioThread(ThreadRole::Reopen)) s.running.store(false);
    return true;
}

bool AudioDriver::isRunning() const
{
    return m_state->running.load();
}

ProcessSpec AudioDriver::activeConfig() const
{
    std::lock_guard lock(m_state->driverMutex);
    return m_state->activeSpec;
}

DriverLatencyInfo AudioDriver::latencyInfo() const
{
    std::lock_guard lock(m_state->driverMutex);
    return m_state->latency;
}

void AudioDriver::audioThreadMain(ThreadRole role)
{
    DriverState& s = *m_state;
    // Before any block: from here on driverLog only queues its lines.
    AudioThreadLogScope logScope;
    // The start's open at the caller's priority, as it ran on the caller before.
    if (role == ThreadRole::FirstOpen && !firstOpen()) return;
    const bool proAudio = s.host->enterProAudioPriority();
    if (role == ThreadRole::Reopen) s.host->clock().sleepMs(kReopenPauseMs);
    while (s.running.load()) {
        if (s.servicesReady || openStreams()) {
            sharedStreamLoop();
            if (!s.running.load()) break;
        }
        releaseStreams();
        s.host->clock().sleepMs(kReopenPauseMs);
    }
    // Released here, under the watch: closing on the stopping thread could
    // hold it inside a server that hangs.
    releaseStreams();
    if (proAudio) s.host->leaveProAudioPriority();
}

// The start's attempts. False when they all failed while the start still
// waited: the start then reports the failure and this thread ends.
bool AudioDriver::firstOpen()
{
    DriverState& s = *m_state;
    PlatformClock& clock = s.host->clock();
    clock.beginStandIn();
    bool opened = false;
    for (int attempt = 1; attempt <= kStartAttempts && !opened && s.running.load(); ++attempt) {
        if (attempt > 1) {
            driverLog("start(): tentativa %d/5 apos falha inicial", attempt);
            clock.sleepMs(kStartRetryPauseMs);
        }
        opened = openStreams();
    }
    // Released before the verdict: the start joins this thread on a failure.
    if (!opened) releaseStreams();
    clock.endStandIn(std::this_thread::get_id());
    FirstOpen pending = FirstOpen::Pending;
    if (s.firstOpen.compare_exchange_strong(pending, opened ? FirstOpen::Opened : FirstOpen::Failed)) return opened;
    // The start no longer waits: it said the audio runs, so a failed first
    // open goes on as a broken stream does, reopened every half second.
    if (!opened && s.running.load())
        driverLog("start(): a abertura inicial falhou depois que a janela parou de esperar — tentando de novo a cada "
                  "%u ms",
                  kReopenPauseMs);
    return true;
}

// An open left behind that has not come back holds its server up: a second
// one would only hang beside it (every open lists the devices and probes
// each of them). Waits, on no platform call, until it comes back or the
// driver stops; false then.
bool AudioDriver::waitForEarlierOpen()
{
    DriverState& s = *m_state;
    const auto stuckOpens = [&] {
        std::lock_guard lock(s.leftBehindMutex);
        std::erase_if(s.leftBehind, [](const auto& t) { return t->finished.load(std::memory_order_acquire); });
        return std::count_if(s.leftBehind.begin(), s.leftBehind.end(), [](const auto& t) {
            return !t->returned.load(std::memory_order_acquire) && t->watch.kind() == CallKind::Open;
        });
    };
    if (stuckOpens() == 0) return true;
    driverLog("AUDIO_WATCHDOG uma abertura anterior segue presa no plug-in/servidor de som: esperando ela voltar antes "
              "de abrir de novo");
    const uint64_t since = watcherNowMs();
    s.openWaiting.store(true);
    while (s.running.load() && stuckOpens() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.openWaiting.store(false);
    if (!s.running.load()) return false;
    driverLog("AUDIO_WATCHDOG a abertura anterior voltou depois de %llu ms: abrindo",
              static_cast<unsigned long long>(watcherNowMs() - since));
    return true;
}

void AudioDriver::setAudioBackend(int32_t type, std::string_view driverName, int32_t bufferSize)
{
    DriverState& s = *m_state;
    s.asioRequested.exchange(type == 1 ? 1 : 0);
    s.fastExclusiveRequested.exchange(type == 2);
    s.asioDriverName = std::string(driverName);
    s.asioBufferSize = bufferSize > 0 ? bufferSize : 0;
    const char* kind = type == 1 ? "ASIO" : type == 2 ? "ALSA Rapido" : "ALSA Estavel";
    driverLog("BACKEND escolha: %s driver=\"%s\" buffer=%d (vale no proximo inicio do audio)", kind,
              s.asioDriverName.c_str(), bufferSize);
}

void AudioDriver::setInputChannel(int32_t channel)
{
    if (!m_state->inputSelection.setRequestedChannel(channel)) return;
    if (channel < 0) driverLog("INPUT_CHANNEL selecao do usuario: automatico");
    else driverLog("INPUT_CHANNEL selecao do usuario: entrada %d", channel + 1);
}

void AudioDriver::setPreferredCaptureDeviceId(std::string_view id)
{
    std::lock_guard lock(m_state->settingsMutex);
    m_state->preferredCaptureDeviceId = std::string(id);
}

void AudioDriver::setPreferredRenderDeviceId(std::string_view id)
{
    std::lock_guard lock(m_state->settingsMutex);
    m_state->preferredRenderDeviceId = std::string(id);
}

void AudioDriver::setPreferredWindowsDeviceName(std::string_view name)
{
    std::lock_guard lock(m_state->settingsMutex);
    m_state->preferredWindowsDeviceName = std::string(name);
}

void AudioDriver::setForceDefaultRenderDevice(bool force)
{
    std::lock_guard lock(m_state->settingsMutex);
    m_state->forceDefaultRenderDevice = force;
}

std::string AudioDriver::listCaptureDevices() const
{
    return m_state->deviceLists->list(Direction::Capture);
}

std::string AudioDriver::listRenderDevices() const
{
    return m_state->deviceLists->list(Direction::Render);
}

std::string AudioDriver::deviceSheet() const
{
    std::lock_guard lock(m_state->driverMutex);
    return m_state->deviceSheet;
}

std::string AudioDriver::asioInfo() const
{
    std::lock_guard lock(m_state->driverMutex);
    return m_state->asioActive ? m_state->asioInfo : std::string();
}

int32_t AudioDriver::connectionCount() const noexcept
{
    return m_state->running.load() ? m_state->connectionCount.load(std::memory_order_relaxed) : 0;
}

int32_t AudioDriver::stallMs() const noexcept
{
    const DriverState& s = *m_state;
    if (!s.running.load()) return 0;
    const uint64_t last = s.lastFlowMs.load(std::memory_order_relaxed);
    const uint64_t now = s.host->clock().tickMs();
    return now > last ? static_cast<int32_t>(std::min<uint64_t>(now - last, INT32_MAX)) : 0;
}

int32_t AudioDriver::activeInputChannel() const noexcept
{
    return m_state->inputSelection.activeChannel();
}

int32_t AudioDriver::inputChannelCount() const noexcept
{
    return m_state->inputSelection.captureChannels();
}

int32_t AudioDriver::outputChannelCount() const noexcept
{
    return m_state->stageOutputCount.load(std::memory_order_relaxed);
}

int32_t AudioDriver::takeInputLevels(float* levels, int32_t count) noexcept
{
    return m_state->inputSelection.takeLevels(levels, count);
}

bool AudioDriver::startToneCapture(double seconds, int32_t referenceChannel)
{
    return m_state->toneCapture.start(seconds, referenceChannel);
}

int32_t AudioDriver::toneCaptureState(int32_t* framesDone, int32_t* framesTotal, double* sampleRate) const noexcept
{
    return m_state->toneCapture.state(framesDone, framesTotal, sampleRate);
}

int32_t AudioDriver::readToneCapture(int32_t buffer, float* destination, int32_t capacity) const noexcept
{
    return m_state->toneCapture.read(buffer, destination, capacity);
}

void AudioDriver::cancelToneCapture() noexcept
{
    m_state->toneCapture.cancel();
}

}  // namespace quillo::dsp::platform
