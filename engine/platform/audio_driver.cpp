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

    bool opened = false;
    for (int attempt = 1; attempt <= kStartAttempts && !opened; ++attempt) {
        if (attempt > 1) {
            driverLog("start(): tentativa %d/5 apos falha inicial", attempt);
            s.host->clock().sleepMs(kStartRetryPauseMs);
        }
        opened = openStreams();
    }
    if (!opened) {
        releaseStreams();
        return false;
    }

    s.lastFlowMs.store(s.host->clock().tickMs(), std::memory_order_relaxed);
    s.running.store(true);
    if (!launchAudioThread(false)) {
        // A driver that claims to run without a thread would never play, so
        // the start fails cleanly.
        s.running.store(false);
        releaseStreams();
        return false;
    }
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
    return true;
}

bool AudioDriver::launchAudioThread(bool afterFailure)
{
    DriverState& s = *m_state;
    try {
        auto ticket = std::make_shared<AudioThreadTicket>();
        ticket->host = s.host;
        s.audioThread = std::thread([this, ticket, afterFailure] {
            {
                CallWatchScope watch(ticket->watch);
                audioThreadMain(afterFailure);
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
    std::unique_lock lock(s.watchdogMutex);
    while (!s.watchdogStop) {
        s.watchdogWake.wait_for(lock, kLookEvery, [&] { return s.watchdogStop; });
        if (s.watchdogStop || !s.running.load()) continue;
        const std::shared_ptr<AudioThreadTicket> ticket = s.audioTicket;
        if (!ticket) continue;
        const uint64_t now = watcherNowMs();
        const uint64_t seen = detector.stuckCall(ticket->watch, now);
        if (seen != 0 && leaveStuckThreadBehind(seen, detector.insideForMs(now), false)) detector = {};
    }
}

bool AudioDriver::leaveStuckThreadBehind(uint64_t seen, uint64_t insideMs, bool stopping) noexcept
{
    DriverState& s = *m_state;
    AudioThreadTicket& ticket = *s.audioTicket;
    if (!ticket.watch.abandon(seen)) return false;
    // From here the old thread can never come back into the driver: what it
    // held is ours to hand on.
    ticket.leftCapture = std::move(s.captureClient);
    ticket.leftRender = std::move(s.renderClient);
    s.servicesReady = false;
    s.exclusiveActive = false;
    s.sharedLowLatencyOpen = false;
    s.audioThread.detach();
    s.audioTicket.reset();
    if (stopping) {
        driverLog("AUDIO_WATCHDOG stop(): a thread de audio esta presa ha %llu ms dentro do plug-in/dispositivo — "
                  "deixada para tras, sem join",
                  static_cast<unsigned long long>(insideMs));
        return true;
    }
    driverLog("AUDIO_WATCHDOG chamada de audio travada ha %llu ms dentro do plug-in/dispositivo — provavel "
              "desconexao (servidor de som reiniciado?); thread antiga deixada para tras, reabrindo em outra",
              static_cast<unsigned long long>(insideMs));
    if (!launchAudioThread(true)) s.running.store(false);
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

void AudioDriver::audioThreadMain(bool afterFailure) noexcept
{
    DriverState& s = *m_state;
    // Before any block: from here on driverLog only queues its lines.
    AudioThreadLogScope logScope;
    const bool proAudio = s.host->enterProAudioPriority();
    if (afterFailure) s.host->clock().sleepMs(kReopenPauseMs);
    while (s.running.load()) {
        if (s.servicesReady || openStreams()) {
            sharedStreamLoop();
            if (!s.running.load()) break;
        }
        releaseStreams();
        s.host->clock().sleepMs(kReopenPauseMs);
    }
    if (proAudio) s.host->leaveProAudioPriority();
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
    return listDevices(*m_state->host, Direction::Capture);
}

std::string AudioDriver::listRenderDevices() const
{
    return listDevices(*m_state->host, Direction::Render);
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
