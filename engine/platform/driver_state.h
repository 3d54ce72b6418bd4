#pragma once
// The audio driver's state record. Internal to the driver's files.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/audio_driver.h"
#include "platform/audio_host.h"
#include "platform/bounded_device_list.h"
#include "platform/feedback_suppressor.h"
#include "platform/input_selection.h"
#include "platform/stage_pro_mixer.h"
#include "platform/tone_capture_buffers.h"
#include "platform/watched_host.h"

namespace quillo::dsp::platform {

inline constexpr int32_t kMaxStageOutputs = 32;
inline constexpr int32_t kMaxMeteredInputs = 64;

// One audio thread: the watch over its platform calls, whether it has ended,
// and, if it was left behind inside a call, the streams it held. Those are
// not closed by the driver (the stuck plug-in would hang whoever closed
// them): the old thread closes them itself once its call comes back.
struct AudioThreadTicket {
    std::shared_ptr<IAudioHost> host;  // first: outlives the streams below
    CallWatch watch;
    std::atomic<bool> finished{false};
    // Left behind: its call has come back (it no longer holds the server up).
    std::atomic<bool> returned{false};
    std::mutex mutex;  // the hand-over of the streams below
    std::unique_ptr<IStream> leftCapture;
    std::unique_ptr<IStream> leftRender;
};

// How the first open of a start ended, as the starting thread learns it.
enum class FirstOpen : int32_t {
    Pending,
    Opened,
    Failed,
    Detached,  // the start stopped waiting and said the audio runs
};

struct DriverState {
    // First member: destroyed last, after every stream it activated.
    std::shared_ptr<IAudioHost> host;

    std::unique_ptr<BoundedDeviceList> deviceLists;  // for the control thread

    ProcessSpec requestedSpec{48000.0, 128, 2};
    ProcessSpec activeSpec{48000.0, 128, 2};  // written by the opening thread under driverMutex
    AudioCallback callback;

    // Settings for the next open. The setters run on the control thread while
    // the audio thread may be re-opening, so both sides take settingsMutex
    // (never inside the stream loop).
    std::mutex settingsMutex;
    std::string preferredWindowsDeviceName;  // stored, never read
    bool forceDefaultRenderDevice = false;
    std::string preferredCaptureDeviceId;
    std::string preferredRenderDeviceId;

    std::atomic<bool> running{false};
    std::thread audioThread;
    std::shared_ptr<AudioThreadTicket> audioTicket;  // the current audio thread's
    std::atomic<FirstOpen> firstOpen{FirstOpen::Pending};
    // The current open waits for an earlier one still stuck in its server.
    std::atomic<bool> openWaiting{false};
    // Threads left behind whose call has not come back (pruned as they end).
    std::mutex leftBehindMutex;
    std::vector<std::shared_ptr<AudioThreadTicket>> leftBehind;
    // Watches the audio thread's platform calls while the driver runs, and
    // replaces a thread stuck inside one (see watched_host.h).
    std::thread watchdog;
    std::mutex watchdogMutex;
    std::condition_variable watchdogWake;
    bool watchdogStop = false;  // under watchdogMutex
    // Streams that moved audio since the last start: the first one and every
    // reopen after a break that brought sound again, so a screen can tell
    // when the audio keeps dropping. A reopen that brings nothing (a server
    // that hangs takes the stream and sends no audio) is the same outage.
    std::atomic<int32_t> connectionCount{0};
    // The clock tick at which the stream last moved audio (set at start and by
    // every packet of either loop): how long the audio has been gone while a
    // broken stream is retried or a call hangs.
    std::atomic<uint64_t> lastFlowMs{0};

    // Either loop, at each capture packet: audio moved at `nowMs`; the first
    // packet of a stream makes it a connection.
    void audioMoved(uint64_t nowMs, bool firstOfStream) noexcept
    {
        lastFlowMs.store(nowMs, std::memory_order_relaxed);
        if (firstOfStream) connectionCount.fetch_add(1, std::memory_order_relaxed);
    }

    // Open streams: the endpoint, client and service of each side in one object.
    std::unique_ptr<IStream> captureClient;
    std::unique_ptr<IStream> renderClient;
    bool servicesReady = false;  // both services acquired and both streams started
    // The endpoints of the current open, for the exclusive attempt's diagnosis,
    // same-device test and client re-creation.
    std::string captureEndpointId;
    std::string renderEndpointId;
    std::string captureContainerId;  // empty = unavailable
    std::string renderContainerId;
    StreamFormat captureFormat;
    StreamFormat renderFormat;
    uint32_t renderBufferFrames = 0;
    uint32_t captureBufferFrames = 0;
    DriverLatencyInfo latency;  // under driverMutex

    InputSelection inputSelection;
    StageProMixer stageMixer;
    ToneCaptureBuffers toneCapture;
    std::atomic<int32_t> stageOutputCount{0};
    double observedRenderPeriodMs = 0.0;
    std::vector<float> stageOutputStorage;
    std::array<float*, kMaxStageOutputs> stageOutputs{};

    mutable std::mutex driverMutex;  // guards deviceSheet, asioInfo, activeSpec and latency for readers
    std::string deviceSheet;
    std::string asioInfo;

    // Ten-second level line; audio thread only once the streams run.
    std::array<float, kMaxMeteredInputs> inputPeaks{};
    std::array<float, kMaxStageOutputs> outputPeaks{};
    int32_t inputPeakChannels = 0;
    int32_t outputPeakChannels = 0;
    uint64_t levelLogTick = 0;
    std::vector<float> captureScratch;

    bool inventoryLogged = false;
    bool cuvaveInput = false;
    FeedbackSuppressor feedbackSuppressor;

    bool exclusiveActive = false;
    bool exclusiveDisabledForSession = false;
    int32_t exclusiveDropCount = 0;
    // A sound server could not keep the low-latency period fed: the shared
    // streams open at the default period until the next start.
    bool sharedLowLatencyOff = false;
    bool sharedLowLatencyOpen = false;  // the open streams run at the low-latency period
    int64_t lastGoodExclusivePeriod = 0;
    // The exclusive loop's frame queue (interleaved) and one render period,
    // sized when the loop starts.
    std::vector<float> renderFifo;
    std::vector<float> renderStaging;

    std::atomic<int32_t> asioRequested{0};  // never read: ASIO is not built in
    std::atomic<bool> fastExclusiveRequested{false};
    std::string asioDriverName;
    int32_t asioBufferSize = 0;
    bool asioActive = false;
};

}  // namespace quillo::dsp::platform
