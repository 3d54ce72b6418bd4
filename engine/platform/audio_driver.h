#pragma once
// The engine's audio driver, written once against IAudioHost: it opens one
// capture and one render stream, runs the audio thread that moves audio
// between them and the engine's callback, and re-opens the devices by itself
// when a stream breaks, until it is stopped.
//
// Threads: every public operation runs on the control thread, except the
// readers marked "any thread". The first open runs on the thread that calls
// start; later opens, the stream loop and the tone capture step run on the
// audio thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "dsp/audio_driver.h"
#include "platform/audio_host.h"

namespace quillo::dsp::platform {

struct DriverState;
struct AudioThreadTicket;

// Test hook: called on the audio thread right before the packet loop of either
// mode starts (its buffers are allocated by then) and right after it ends.
struct PacketLoopObserver {
    void* context = nullptr;
    void (*entered)(void* context) noexcept = nullptr;
    void (*left)(void* context) noexcept = nullptr;
};

class AudioDriver final : public dsp::IAudioDriver {
public:
    explicit AudioDriver(std::shared_ptr<IAudioHost> host);
    ~AudioDriver() override;
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

    bool start(const ProcessSpec& spec, AudioCallback callback) override;
    void stop() override;
    bool isRunning() const override;
    ProcessSpec activeConfig() const override;
    DriverLatencyInfo latencyInfo() const override;
    const char* name() const override { return "Linux ALSA"; }

    // Settings; they take effect at the next open (the input channel at once).
    void setAudioBackend(int32_t type, std::string_view driverName, int32_t bufferSize);
    void setInputChannel(int32_t channel);
    void setPreferredCaptureDeviceId(std::string_view id);
    void setPreferredRenderDeviceId(std::string_view id);
    void setPreferredWindowsDeviceName(std::string_view name);
    void setForceDefaultRenderDevice(bool force);

    // Device lists from a fresh snapshot, waited for at most a moment (a
    // server that hangs gives the last list that came back).
    std::string listCaptureDevices() const;
    std::string listRenderDevices() const;

    // Readers, any thread.
    std::string deviceSheet() const;  // empty until the first successful open
    std::string asioInfo() const;     // always empty: ASIO is not built in
    int32_t activeInputChannel() const noexcept;
    // Streams that moved audio since the last start (the first and each reopen
    // that brought sound again); 0 while stopped.
    int32_t connectionCount() const noexcept;
    // Milliseconds since the stream last moved audio: about 0 while it flows,
    // growing while it is broken, stuck or being reopened; 0 while stopped.
    int32_t stallMs() const noexcept;
    int32_t inputChannelCount() const noexcept;
    int32_t outputChannelCount() const noexcept;
    int32_t takeInputLevels(float* levels, int32_t count) noexcept;

    // Stage outputs. The configuration is published for the audio thread and
    // takes effect on its next block (or the next open); readers take their
    // values by atomic exchange.
    void setStageConfig(const float* block, int32_t count);
    int32_t readStageMeters(float* peaks, float* clips, int32_t maxCount) noexcept;
    float takeReturnPeak() noexcept;
    int64_t clickBeatCount() const noexcept;
    int32_t clickBeatInBar() const noexcept;

    // Tone capture (control thread).
    bool startToneCapture(double seconds, int32_t referenceChannel);
    int32_t toneCaptureState(int32_t* framesDone, int32_t* framesTotal, double* sampleRate) const noexcept;
    int32_t readToneCapture(int32_t buffer, float* destination, int32_t capacity) const noexcept;
    void cancelToneCapture() noexcept;

    // Install before start.
    void setPacketLoopObserver(PacketLoopObserver observer) noexcept { m_observer = observer; }

private:
    // The audio thread makes every platform call of the driver, its opens
    // included: FirstOpen makes the start's attempts first; Reopen takes over
    // from a thread left stuck inside a call, after the reopen pause. The
    // functions it runs may throw CallAbandoned (watched_host.h), caught at
    // its top, and so are not noexcept.
    enum class ThreadRole : uint8_t { FirstOpen, Reopen };
    bool launchAudioThread(ThreadRole role);
    void audioThreadMain(ThreadRole role);
    bool firstOpen();
    bool awaitFirstOpen(const AudioThreadTicket& opener, std::thread::id openerId);
    void startWatchdog();
    void watchdogMain() noexcept;
    void stopWatchdog() noexcept;
    void endAudioThread() noexcept;
    // Gives the current audio thread up while it is inside call state `seen`;
    // false when that call returned meanwhile.
    bool leaveStuckThreadBehind(uint64_t seen, uint64_t insideMs, bool stopping) noexcept;
    bool openStreams();
    bool openStreamsOrThrow();
    void releaseStreams();
    bool waitForEarlierOpen();

    void sharedStreamLoop();
    bool writeRenderBlock(const float* const* channels, int32_t channelCount, uint32_t frames);
    void logLevels() noexcept;
    void prepareStageOutputBuffers(int32_t subBlockFrames);

    // Exclusive mode: the attempt with its self-test, the steps the open adds
    // for it, and its event-driven loop.
    struct ExclusiveAttempt {
        bool opened = false;
        bool clientsLost = false;
    };
    ExclusiveAttempt tryExclusive();
    Status initializeExclusiveClient(Direction direction, const StreamFormat& format, Hns period, Hns& periodUsed);
    bool verifyExclusive(uint32_t rate);
    bool reactivateClients();
    void diagnoseExclusiveFormat(Direction direction);
    void finishExclusiveOpen();
    bool exclusiveStreamLoop();
    struct ExclusiveLoop;
    bool exclusiveCaptureHandler(ExclusiveLoop& loop);

    // Stages built separately: the stage output mixer, the feedback suppressor.
    void prepareStageMixer() noexcept;
    bool stageConfigurationOn() const noexcept;
    bool stageMixerEngaged() const noexcept;
    void mixStageOutputs(const float* const* engineChannels, int32_t engineChannelCount, const float* capture,
                         int32_t captureChannels, int32_t frames) noexcept;
    void prepareFeedbackSuppressor(double sampleRate) noexcept;
    void suppressFeedback(float* left, float* right, int32_t frames) noexcept;

    std::unique_ptr<DriverState> m_state;
    PacketLoopObserver m_observer;
};

}  // namespace quillo::dsp::platform
