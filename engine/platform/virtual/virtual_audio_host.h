#pragma once
// An in-process audio host for tests: the devices, signals and faults of a
// Scenario, on a VirtualClock.
//
// Device model. A started stream moves in device periods ("ticks"), spaced by
// its period in frames at its rate times the side's clock factor (or by the
// side's event interval). At each tick a capture stream gains one packet of
// the period, and a render stream plays one period from its queue (silence
// for what is missing: an underrun, once anything was written) and signals
// its event when one is attached.
//  - Exclusive: the period is the initialised period; the buffer is one period.
//  - Shared: the buffer is the requested duration (at least the minimum
//    period); the period is the smaller of the buffer and the default period.
//  - reset drops what is queued and starts the stream's position at 0 again.
//  - Capture holds at most the buffer rounded up to whole periods, and at
//    least two periods; the oldest frames beyond that are lost and the next
//    packet carries the discontinuity flag (an overrun).
// Samples travel in the initialised format: capture packets encode the
// side's signals, and every frame written to a render stream is decoded and
// recorded per channel, in the order written. Integer formats use the
// symmetric full scale both ways (x * 32767 rounded, and back), 24-in-32
// left-justified.
//
// Nothing in the capture/render/wait paths allocates: buffers and records are
// sized at initialize, so allocation-guarded loops can run on this host.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_host.h"
#include "platform/virtual/scenario.h"
#include "platform/virtual/virtual_clock.h"

namespace quillo::dsp::platform {

class VirtualStream;

struct XrunEvent {
    std::chrono::nanoseconds time{0};  // device time since the host was made
    uint32_t frames = 0;               // frames lost (capture) or played as silence (render)
};

class VirtualAudioHost final : public IAudioHost {
public:
    explicit VirtualAudioHost(Scenario scenario, VirtualClock::Mode mode = VirtualClock::Mode::Stepped);
    ~VirtualAudioHost() override;
    VirtualAudioHost(const VirtualAudioHost&) = delete;
    VirtualAudioHost& operator=(const VirtualAudioHost&) = delete;

    // IAudioHost
    PlatformClock& clock() noexcept override { return m_clock; }
    Status initThread() override;
    Status enumerateDevices(DeviceSnapshot& out) override;
    Status activate(Direction direction, std::string_view endpointId,
                    std::unique_ptr<IStream>& out) override;
    WaitResult waitForEvents(std::span<IStream* const> streams, uint32_t timeoutMs) override;
    bool enterProAudioPriority() noexcept override { return true; }
    void leaveProAudioPriority() noexcept override {}
    void interruptWaits() noexcept override { m_clock.release(); }

    // Time control (see VirtualClock): hold() makes the calling thread the
    // controller; runFor lets a held audio thread use exactly that device time.
    VirtualClock& virtualClock() noexcept { return m_clock; }
    void hold() { m_clock.hold(); }
    bool runFor(std::chrono::nanoseconds duration) { return m_clock.runFor(duration); }
    std::chrono::nanoseconds elapsed() const noexcept { return m_clock.elapsed(); }

    // Scripts more timed actions while running (times since the host was made).
    TimelineBuilder at(std::chrono::nanoseconds time);

    // Inspection, from any thread.
    std::vector<float> recorded(std::string_view renderId, uint16_t channel) const;
    uint64_t framesWritten(std::string_view renderId) const;
    uint64_t framesCaptured(std::string_view captureId) const;  // released by the reader
    // Up to the present device time.
    std::vector<XrunEvent> underruns(std::string_view renderId);
    std::vector<XrunEvent> overruns(std::string_view captureId);
    int liveStreams() const;          // activated and not yet released
    int activations() const;          // successful activations so far
    // The endpoint of the running stream of a direction, or "" when none runs.
    std::string runningEndpoint(Direction direction) const;
    // Stream calls held by a hanging fault right now, and letting them return.
    int hungCalls() const;
    void releaseHungCalls();

private:
    friend class VirtualStream;
    struct DeviceState;
    struct EndpointRecord;

    // Callers hold m_mutex.
    void syncLocked();
    void applyLocked(const TimedAction& action);
    Status faultLocked(Call call, Direction direction, std::string_view id,
                       std::optional<ShareMode> mode = std::nullopt, Hns duration = 0);
    const FaultRule* firedLocked(Call call, Direction direction, std::string_view id,
                                 std::optional<ShareMode> mode = std::nullopt, Hns duration = 0);
    DeviceState* deviceLocked(std::string_view id);
    EndpointRecord& recordLocked(Direction direction, std::string_view id);
    std::chrono::nanoseconds nextTimelineLocked() const;

    // Callers hold m_mutex through `lock`; it is let go while the call hangs.
    void hangLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_hungChanged;
    int m_hungCalls = 0;
    bool m_hungReleased = false;
    VirtualClock m_clock;
    Scenario m_scenario;
    std::vector<DeviceState> m_devices;
    std::vector<EndpointRecord> m_records;
    std::vector<TimedAction> m_timeline;  // sorted by time
    size_t m_nextAction = 0;
    std::vector<VirtualStream*> m_streams;
    std::vector<int> m_faultSeen;
    std::vector<int> m_faultFired;
    int m_activations = 0;
};

}  // namespace quillo::dsp::platform
