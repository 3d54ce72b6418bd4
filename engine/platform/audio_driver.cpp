#include "audio_driver.h"

#include <algorithm>
#include <system_error>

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
    m_state->host = std::move(host);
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
    try {
        s.audioThread = std::thread([this] { audioThreadMain(); });
    } catch (const std::system_error& e) {
        // Left open by the design it follows; a driver that claims to run
        // without a thread would never play, so the start fails cleanly.
        s.running.store(false);
        releaseStreams();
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
    const bool onAudioThread = s.audioThread.joinable() && s.audioThread.get_id() == std::this_thread::get_id();
    if (onAudioThread) {
        // Joining itself would deadlock; the loop ends by itself now that running is false.
        if (wasRunning) driverLog("stop() chamado na propria thread de audio: sem join");
        return;
    }
    if (!wasRunning && !s.audioThread.joinable()) return;
    if (s.audioThread.joinable()) s.audioThread.join();
    releaseStreams();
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

void AudioDriver::audioThreadMain() noexcept
{
    DriverState& s = *m_state;
    // Before any block: from here on driverLog only queues its lines.
    AudioThreadLogScope logScope;
    const bool proAudio = s.host->enterProAudioPriority();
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
