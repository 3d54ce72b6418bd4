// The audio thread's loop in exclusive mode. Capture and render run on their
// own device periods, each signalling its event; a frame queue decouples
// them. Every capture packet goes through the sub-block pipeline into the
// queue; every render event takes exactly one period from it, topped up with
// silence when short. Around this the loop keeps its own health: underruns
// raise a target queue depth, overflows and standing queues are trimmed, the
// input-to-output latency is measured from the device clock, and it gives up
// when the device or the computer can't keep up.
//
// Nothing here allocates, locks or writes once the loop runs: buffers are
// sized at set-up and every line goes through the audio thread's line queue.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/audio_driver.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"
#include "platform/sample_conversion.h"

namespace quillo::dsp::platform {

namespace {

// The engine gets at most two channels, which matches the two entries of ExclusiveLoop::engine.
constexpr int32_t kMaxEngineChannels = 2;
// A wait for either device event that lasts 200 ms ends the loop as a likely disconnection.
constexpr uint32_t kEventTimeoutMs = 200;
constexpr uint32_t kInputWaitStepMs = 1;
// Default and highest count of 1 ms capture waits made before a short render period is sent padded
// with silence.
constexpr int kDefaultInputWaits = 4;
constexpr int kMaxInputWaits = 5;
// A second underrun within 5 s of the previous one raises the target queue depth.
constexpr uint64_t kUnderrunPairMs = 5000;
// A queue standing at or above a period plus the target is trimmed after 299 ms if the next period
// is quieter than kDrainQuietPeak, and after 2999 ms regardless.
constexpr uint64_t kDrainQuietAfterMs = 299;
constexpr uint64_t kDrainAnywayAfterMs = 2999;
constexpr float kDrainQuietPeak = 0.02f;
// A new latency marker is placed at most every 100 ms.
constexpr uint64_t kMarkerEveryMs = 100;
// Latency readings at or below zero or at or above 500 ms are discarded rather than averaged.
constexpr double kMaxLatencyMs = 500.0;
// Health is judged per 2 s window, only once at least 100 capture packets arrived in it; more than
// 20 overflows makes the window bad.
constexpr uint64_t kHealthWindowMs = 2000;
constexpr uint64_t kHealthMinPackets = 100;
constexpr uint64_t kHealthMaxOverflows = 20;
constexpr uint64_t kStatsQuietMs = 9999;
// Three capture discontinuities inside 2 s end the loop.
constexpr uint64_t kCaptureLossWindowMs = 2000;
// Marks postTakeMin as not yet measured; the stats line prints it as -1.
constexpr int32_t kPostTakeUnset = 1 << 30;

unsigned long hr(Status s) noexcept
{
    // The status code widened for printing as 0x%08lX.
    return static_cast<unsigned long>(code(s));
}

// QUILLO_EXCLUSIVE_WAIT_MS: attempts of 1 ms before a short render period is
// sent as it is. Read as at most 8 characters with atoi's rules, so a value
// that is not a number reads as 0; outside 0..5 the default.
int inputWaitBudget() noexcept
{
    const char* value = std::getenv("QUILLO_EXCLUSIVE_WAIT_MS");
    if (value == nullptr) return kDefaultInputWaits;
    // One byte longer than the copy and zero-filled, so the text stays terminated when the
    // variable is longer: "123456789" reads as 12345678, outside 0..5, so the default 4.
    char text[9] = {};
    std::strncpy(text, value, sizeof text - 1);
    const long n = std::strtol(text, nullptr, 10);
    return n >= 0 && n <= kMaxInputWaits ? static_cast<int>(n) : kDefaultInputWaits;
}

}  // namespace

// What the loop and its capture handler share; one per loop run.
struct AudioDriver::ExclusiveLoop {
    // Fixed at set-up.
    int32_t period = 0;        // P, render period in frames
    // Frames per engine call: the capture period capped by the requested maximum block size, at
    // least 1.
    int32_t subBlock = 0;      // B
    int32_t engineChannels = 0;
    // One queue layout serves both cases: with two engine channels and six stage outputs, W is 6.
    int32_t width = 0;         // W, floats per queued frame
    int32_t capacity = 0;      // C, frames
    int32_t captureChannels = 0;
    uint32_t captureFrameBytes = 0;
    StreamFormat captureFormat;
    AudioCallback callback;
    // Point into the loop's engine storage; only the first engineChannels entries are passed on.
    float* engine[kMaxEngineChannels] = {};
    float* fifo = nullptr;
    IStream* capture = nullptr;
    PlatformClock* clock = nullptr;

    // Queue.
    int32_t read = 0;
    int32_t fill = 0;

    // Set by the first capture packet; before it, short render periods are neither waited on nor
    // counted as underruns.
    bool firstInput = false;
    uint64_t inputPackets = 0;

    // Latency marker.
    bool markerPending = false;
    int64_t markerAhead = 0;        // frames queued before the marked frame
    uint64_t markerCaptureHns = 0;  // when the marked frame was captured
    // Zero until the first marker, which lets the first timestamped packet place one at once.
    uint64_t markerSetMs = 0;
    int64_t markerRenderIndex = -1; // its frame in the render stream, while in the current period

    // The last three capture losses, for the restart rule.
    uint64_t lossTimes[3] = {};
    // Points, after each write, at the oldest of the three stored loss times.
    int lossIndex = 0;

    // Example: capacity 100, read 90, fill 20 gives position 10, wrapping past the end.
    int32_t writePosition() const noexcept { return (read + fill) % capacity; }

    // Drops from the front; the caller keeps frames <= fill. The pending marker moves with the
    // queue and is abandoned when its own frame is dropped.
    void dropOldest(int32_t frames) noexcept
    {
        read = (read + frames) % capacity;
        fill -= frames;
        if (markerPending) {
            markerAhead -= frames;
            if (markerAhead < 0) markerPending = false;
        }
    }
};

// Returns true when running was cleared, false after any device failure, failed allocation or
// health give-up.
bool AudioDriver::exclusiveStreamLoop()
{
    DriverState& s = *m_state;
    if (!s.running.load()) return true;

    ExclusiveLoop loop;
    const ProcessSpec active = s.activeSpec;  // written by this thread or before it started
    loop.period = std::max<int32_t>(1, static_cast<int32_t>(s.renderBufferFrames));
    loop.subBlock = std::max<int32_t>(1, std::min<int32_t>(static_cast<int32_t>(s.captureBufferFrames),
                                                           s.requestedSpec.maxBlockSize));
    loop.engineChannels = std::clamp(active.numChannels, 1, kMaxEngineChannels);
    const int32_t outputs = s.stageOutputCount.load(std::memory_order_relaxed);
    loop.width = std::max(loop.engineChannels, outputs);
    // Example: sub-block 128, capture period 128, render period 128 gives 128 + 256 + 2048 = 2432
    // frames.
    loop.capacity = loop.subBlock + 2 * static_cast<int32_t>(s.captureBufferFrames) + 16 * loop.period;
    loop.captureFormat = s.captureFormat;
    loop.captureChannels = s.captureFormat.channels;
    loop.captureFrameBytes = s.captureFormat.bytesPerFrame();
    loop.callback = s.callback;
    loop.capture = s.captureClient.get();
    loop.clock = &s.host->clock();
    const int32_t P = loop.period;
    const int32_t W = loop.width;
    const int32_t C = loop.capacity;
    // Half a period, at least one frame: the step by which the target depth grows.
    const int32_t H = std::max(1, P / 2);
    const double rate = active.sampleRate;

    std::vector<float> engineStorage;
    // Every buffer is sized here, before the loop, so the loop itself never allocates; a failure
    // returns false before any event is waited on.
    try {
        engineStorage.assign(static_cast<size_t>(loop.engineChannels) * loop.subBlock, 0.0f);
        s.captureScratch.assign(static_cast<size_t>(loop.captureChannels) * loop.subBlock, 0.0f);
        s.renderFifo.assign(static_cast<size_t>(C) * W, 0.0f);
        s.renderStaging.assign(static_cast<size_t>(P) * W, 0.0f);
        prepareStageOutputBuffers(loop.subBlock);
    } catch (...) {
        driverLog("sem memoria para os buffers do audio");
        return false;
    }
    loop.engine[0] = engineStorage.data();
    loop.engine[1] = engineStorage.data() + loop.subBlock;
    loop.fifo = s.renderFifo.data();
    float* staging = s.renderStaging.data();

    IStream& render = *s.renderClient;
    PlatformClock& clock = *loop.clock;
    uint64_t frequency = 0;
    // A frequency of 0 turns the latency measurement off.
    if (!succeeded(render.positionFrequency(frequency))) frequency = 0;

    uint64_t healthStart = clock.tickMs();
    uint64_t statsTick = healthStart;
    driverLog("EXCLUSIVE laco iniciado: periodo=%d fr, bloco do motor=%d fr, fila inicial=%d fr", P, loop.subBlock, 0);
    const int waitBudget = inputWaitBudget();

    uint64_t renderEvents = 0, underruns = 0, overflows = 0, drained = 0;
    // Extra frames held in the queue beyond one period; starts at 0 and only rises, at most to 2P.
    int32_t target = 0;
    uint64_t lastUnderrunMs = 0;
    int32_t queueMin = 0, queueMax = 0;
    int32_t postTakeMin = kPostTakeUnset, postTakeMax = 0;
    double latencyMin = 0.0, latencySum = 0.0, latencyMax = 0.0;
    int latencySamples = 0;
    uint64_t healthOut = 0, healthIn = 0, healthOver = 0;
    int badWindows = 0;
    uint64_t drainSince = 0;  // 0 = the drain timer is stopped
    // The stream began with one period of silence, so the loop's first frame
    // is frame P of the device's position.
    uint64_t renderedTotal = s.renderBufferFrames;

    // waitForEvents reports the signalled stream by index in this array: 0 render, 1 capture.
    IStream* const both[] = {&render, loop.capture};
    IStream* const captureOnly[] = {loop.capture};
    bool result = true;

    // The observer's entered and left calls bracket the loop body; left runs on every exit path
    // below, failures included.
    if (m_observer.entered) m_observer.entered(m_observer.context);
    while (s.running.load(std::memory_order_relaxed)) {
        const WaitResult woke = s.host->waitForEvents(both, kEventTimeoutMs);
        if (!s.running.load(std::memory_order_relaxed)) break;  // stopped while waiting: not a failure
        if (woke.kind == WaitResult::Kind::Timeout) {
            driverLog("EXCLUSIVE: 200ms sem evento do dispositivo, provavel desconexao");
            result = false;
            break;
        }
        if (woke.kind != WaitResult::Kind::Signalled) {
            driverLog("EXCLUSIVE poll falhou (ret=%lu err=%lu)", 0xFFFFFFFFul,
                      static_cast<unsigned long>(woke.error));
            result = false;
            break;
        }

        if (woke.index == 1) {
            if (!exclusiveCaptureHandler(loop)) {
                result = false;
                break;
            }
            // Overflow: with P 128 and target 64, a fill above 320 is cut back to exactly 64
            // frames, the oldest going.
            if (loop.fill > 2 * P + target) {
                loop.dropOldest(loop.fill - target);
                ++overflows;
            }
        } else {
            // Before sending a short period, up to waitBudget 1 ms waits for capture; a wait that
            // ends without a signal still uses one attempt.
            if (loop.firstInput && loop.fill < P) {
                bool failed = false;
                for (int attempt = 0; attempt < waitBudget && loop.fill < P; ++attempt) {
                    const WaitResult input = s.host->waitForEvents(captureOnly, kInputWaitStepMs);
                    if (input.kind == WaitResult::Kind::Signalled && !exclusiveCaptureHandler(loop)) {
                        failed = true;
                        break;
                    }
                }
                if (failed) {
                    result = false;
                    break;
                }
            }

            // Takes at most one period from the queue and pads the rest of staging with silence,
            // so the device always gets exactly P frames.
            const int32_t n = std::min(P, loop.fill);
            for (int32_t f = 0; f < n; ++f) {
                const int32_t at = (loop.read + f) % C;
                std::memcpy(staging + static_cast<size_t>(f) * W, loop.fifo + static_cast<size_t>(at) * W,
                            sizeof(float) * W);
            }
            std::fill(staging + static_cast<size_t>(n) * W, staging + static_cast<size_t>(P) * W, 0.0f);
            loop.read = (loop.read + n) % C;
            loop.fill -= n;

            // If the marked frame falls inside this period, its absolute index in the render
            // stream is fixed from renderedTotal, which includes the initial period of silence.
            if (loop.markerPending) {
                if (loop.markerAhead < n) {
                    loop.markerRenderIndex = loop.markerAhead + static_cast<int64_t>(renderedTotal);
                    loop.markerPending = false;
                } else {
                    loop.markerAhead -= n;
                }
            }

            const uint64_t now = clock.tickMs();
            // After two underruns within 5 s, with P 128 (H 64), the target rises to 64 and an
            // empty queue is refilled with 64 frames of silence, bounded by the free capacity.
            if (n < P && loop.firstInput) {
                ++underruns;
                if (lastUnderrunMs != 0 && now - lastUnderrunMs < kUnderrunPairMs) {
                    target = std::min(target + H, 2 * P);
                    if (loop.fill < target) {
                        const int32_t silence = std::min(target - loop.fill, C - loop.fill);
                        for (int32_t f = 0; f < silence; ++f) {
                            const int32_t at = (loop.writePosition() + f) % C;
                            std::fill_n(loop.fifo + static_cast<size_t>(at) * W, W, 0.0f);
                        }
                        loop.fill += silence;
                    }
                }
                lastUnderrunMs = now;
            }

            // Depth left after each take, reported in the stats line and then reset.
            postTakeMin = std::min(postTakeMin, loop.fill);
            postTakeMax = std::max(postTakeMax, loop.fill);

            // The drain timer runs only while the queue stays at or above P + target; falling
            // below restarts it. The quiet test peaks the next P frames, which exist since fill >=
            // P.
            if (loop.fill < P + target) {
                drainSince = 0;
            } else {
                if (drainSince == 0) drainSince = now;
                const uint64_t standing = now - drainSince;
                if (standing > kDrainQuietAfterMs) {
                    float peak = 0.0f;
                    for (int32_t f = 0; f < P; ++f) {
                        const float* frame = loop.fifo + static_cast<size_t>((loop.read + f) % C) * W;
                        for (int32_t c = 0; c < W; ++c) peak = std::max(peak, std::fabs(frame[c]));
                    }
                    if (peak < kDrainQuietPeak || standing > kDrainAnywayAfterMs) {
                        loop.dropOldest(P);
                        ++drained;
                        drainSince = 0;
                    }
                }
            }

            std::byte* buffer = nullptr;
            // Requesting the buffer comes after the queue take, so a failure here ends the loop
            // with that period already taken from the queue.
            if (const Status st = render.getRenderBuffer(static_cast<uint32_t>(P), buffer); !succeeded(st)) {
                driverLog("EXCLUSIVE snd_pcm_writei(saida) falhou hr=0x%08lX, provavel desconexao", hr(st));
                result = false;
                break;
            }
            ++renderEvents;
            // Converts W interleaved floats per frame into the render stream's format.
            convertRenderExclusive(buffer, staging, W, static_cast<uint32_t>(P), s.renderFormat);

            // Output peaks accumulate across events for the periodic level line, at most
            // kMaxStageOutputs channels.
            const int32_t metered = std::min(W, kMaxStageOutputs);
            for (int32_t c = 0; c < metered; ++c) {
                float peak = s.outputPeaks[c];
                for (int32_t f = 0; f < P; ++f) peak = std::max(peak, std::fabs(staging[static_cast<size_t>(f) * W + c]));
                s.outputPeaks[c] = peak;
            }
            s.outputPeakChannels = std::max(s.outputPeakChannels, metered);
            logLevels();

            render.releaseRenderBuffer(static_cast<uint32_t>(P), false);
            // Counted after release so the next period's marker index starts after these frames.
            renderedTotal += static_cast<uint64_t>(P);

            // Position units become frames by rate / frequency; the frames still ahead of the
            // device become 100 ns units, are added to the position's timestamp, minus the capture
            // time, divided by 1e4 for ms. Example: 480 frames ahead at 48 kHz adds 100000, that
            // is 10 ms.
            if (loop.markerRenderIndex >= 0 && frequency > 0) {
                StreamPosition position;
                if (succeeded(render.position(position))) {
                    const double devicePosition = static_cast<double>(position.position) * rate / frequency;
                    const double ms = ((static_cast<double>(loop.markerRenderIndex) - devicePosition) / rate * 1e7 +
                                       static_cast<double>(position.timeHns) -
                                       static_cast<double>(loop.markerCaptureHns)) / 1e4;
                    if (ms > 0.0 && ms < kMaxLatencyMs) {
                        latencyMin = latencySamples == 0 ? ms : std::min(latencyMin, ms);
                        latencyMax = latencySamples == 0 ? ms : std::max(latencyMax, ms);
                        latencySum += ms;
                        ++latencySamples;
                    }
                }
            }
            // Cleared on every render event, so a marker is measured at most once and dropped when
            // no position is available.
            loop.markerRenderIndex = -1;
        }

        // Queue extremes are sampled after every event of either kind.
        queueMin = std::min(queueMin, loop.fill);
        queueMax = std::max(queueMax, loop.fill);

        const uint64_t now = clock.tickMs();
        // Example: 200 input packets and 170 render events in the window: 1700 < 1800, so the
        // window is bad; a good window resets the count.
        if (now - healthStart >= kHealthWindowMs) {
            const uint64_t dIn = loop.inputPackets - healthIn;
            const uint64_t dOut = renderEvents - healthOut;
            const uint64_t dOver = overflows - healthOver;
            const bool good = dIn < kHealthMinPackets || (dOut * 10 >= dIn * 9 && dOver <= kHealthMaxOverflows);
            if (good) {
                badWindows = 0;
            } else if (++badWindows >= 2) {
                s.exclusiveDisabledForSession = true;
                driverLog("EXCLUSIVE: o computador nao acompanha o modo Rapido (em 2 s: saida=%llu entrada=%llu "
                          "excessos=%llu); indo para o Estavel (compartilhado) nesta sessao",
                          static_cast<unsigned long long>(dOut), static_cast<unsigned long long>(dIn),
                          static_cast<unsigned long long>(dOver));
                result = false;
                break;
            }
            healthStart = now;
            healthIn = loop.inputPackets;
            healthOut = renderEvents;
            healthOver = overflows;
        }

        // The stats line prints about every ten seconds and then restarts its minima, maxima and
        // latency sums.
        if (now - statsTick > kStatsQuietMs) {
            statsTick = now;
            const bool noLatency = latencySamples == 0;
            driverLog("EXCLUSIVE_STATS eventosSaida=%llu pacotesEntrada=%llu faltas(estalo)=%llu excessos=%llu "
                      "enxugos=%llu fila min/max=%d/%d fr sobraAposSaida min/max=%d/%d fr filaAlvo=%d fr (%.2fms) | "
                      "LATENCIA pelo relogio do driver (entrada->saida, sem AD/DA): min=%.1f media=%.1f max=%.1f ms "
                      "(%d amostras)",
                      static_cast<unsigned long long>(renderEvents), static_cast<unsigned long long>(loop.inputPackets),
                      static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(overflows),
                      static_cast<unsigned long long>(drained), queueMin, queueMax,
                      postTakeMin == kPostTakeUnset ? -1 : postTakeMin, postTakeMax, target,
                      rate > 0.0 ? target * 1000.0 / rate : 0.0, noLatency ? -1.0 : latencyMin,
                      noLatency ? -1.0 : latencySum / latencySamples, noLatency ? -1.0 : latencyMax, latencySamples);
            queueMin = queueMax = loop.fill;
            postTakeMin = kPostTakeUnset;
            postTakeMax = 0;
            latencyMin = latencySum = latencyMax = 0.0;
            latencySamples = 0;
        }
    }
    if (m_observer.left) m_observer.left(m_observer.context);
    return result;
}

// Drains every packet the capture stream has ready; returns false on a failed device call or on
// repeated capture losses, true otherwise.
bool AudioDriver::exclusiveCaptureHandler(ExclusiveLoop& loop)
{
    DriverState& s = *m_state;
    IStream& capture = *loop.capture;
    const int32_t W = loop.width;
    const int32_t C = loop.capacity;
    const int32_t E = loop.engineChannels;
    const int32_t K = loop.captureChannels;
    const int32_t metered = std::min(K, kMaxMeteredInputs);
    float* scratch = s.captureScratch.data();

    uint32_t frames = 0;
    if (const Status st = capture.nextPacketSize(frames); !succeeded(st)) {
        driverLog("EXCLUSIVE snd_pcm_avail_update(captura) falhou hr=0x%08lX, provavel desconexao", hr(st));
        return false;
    }
    while (frames > 0) {
        CapturePacket packet;
        if (const Status st = capture.getCaptureBuffer(packet); !succeeded(st)) {
            driverLog("EXCLUSIVE snd_pcm_readi(captura) falhou hr=0x%08lX, provavel desconexao", hr(st));
            return false;
        }
        ++loop.inputPackets;
        const uint64_t now = loop.clock->tickMs();
        // The first packet of this loop run counts as a new connection for the driver.
        s.audioMoved(now, !loop.firstInput);
        loop.firstInput = true;

        if (packet.discontinuity) {
            driverLog("XRUN_REAL captura (exclusivo): xrun ALSA (overrun, -EPIPE)");
            // Example: losses at 1000, 1500 and 2200 ms: the oldest slot then holds 1000, 1200 ms
            // before, so the loop ends. A zero oldest slot means fewer than three losses.
            loop.lossTimes[loop.lossIndex] = now;
            loop.lossIndex = (loop.lossIndex + 1) % 3;
            const uint64_t oldest = loop.lossTimes[loop.lossIndex];
            if (oldest != 0 && now - oldest < kCaptureLossWindowMs) {
                // The packet stays unreleased: the audio thread tears the streams down.
                driverLog("EXCLUSIVE: 3 perdas na entrada em menos de 2 s (encaixe ruim com o driver), reiniciando o "
                          "exclusivo");
                return false;
            }
        }

        // A marker needs a timestamped packet and none pending; markerAhead equals the current
        // fill because the packet's first frame is queued behind that many frames.
        if (!loop.markerPending && packet.timeHns != 0 &&
            (loop.markerSetMs == 0 || now - loop.markerSetMs >= kMarkerEveryMs)) {
            loop.markerPending = true;
            loop.markerAhead = loop.fill;
            loop.markerCaptureHns = packet.timeHns;
            loop.markerSetMs = now;
        }

        // Packets are split into engine-sized chunks: 300 frames with sub-block 128 run as 128,
        // 128 and 44.
        for (uint32_t offset = 0; offset < packet.frames;) {
            const auto n = static_cast<int32_t>(std::min<uint32_t>(loop.subBlock, packet.frames - offset));
            if (packet.silent || packet.data == nullptr)
                std::fill_n(scratch, static_cast<size_t>(n) * K, 0.0f);
            else
                convertCapture(packet.data + static_cast<size_t>(offset) * loop.captureFrameBytes, scratch,
                               static_cast<uint32_t>(n), loop.captureFormat);

            // Peaks are taken from the converted capture before channel selection, at most
            // kMaxMeteredInputs channels.
            for (int32_t c = 0; c < metered; ++c) {
                float p = s.inputPeaks[c];
                for (int32_t f = 0; f < n; ++f) p = std::max(p, std::fabs(scratch[static_cast<size_t>(f) * K + c]));
                s.inputPeaks[c] = p;
            }
            s.inputPeakChannels = std::max(s.inputPeakChannels, metered);

            // Selection fills the engine channels from the capture channels; it returns true when
            // the automatic choice settles on a channel with signal.
            if (s.inputSelection.select(scratch, K, n, loop.engine, E))
                driverLog("INPUT_CHANNEL automatico: sinal encontrado na entrada %d",
                          s.inputSelection.activeChannel() + 1);

            if (loop.callback) {
                AudioBufferView view{loop.engine, E, n};
                // The callback processes the engine channels in place, so what follows sees
                // processed audio.
                loop.callback(view);
            }

            s.toneCapture.captureBlock(scratch, K, s.inputSelection.activeChannel(), loop.engine, E, n);

            const float* const* source = loop.engine;
            int32_t sourceChannels = E;
            // With the stage mixer engaged, its outputs are queued instead of the engine channels,
            // at least one channel wide.
            if (stageMixerEngaged()) {
                mixStageOutputs(loop.engine, E, scratch, K, n);
                source = s.stageOutputs.data();
                sourceChannels = std::max(1, s.stageOutputCount.load(std::memory_order_relaxed));
            }

            // Only frames that fit in the free capacity are queued; the rest of the chunk is not.
            const int32_t m = std::min(n, C - loop.fill);
            const int32_t start = loop.writePosition();
            for (int32_t f = 0; f < m; ++f) {
                float* frame = loop.fifo + static_cast<size_t>((start + f) % C) * W;
                // Queue columns beyond the source's channels repeat its last channel: a mono
                // engine with W 2 fills both columns from channel 0.
                for (int32_t j = 0; j < W; ++j) frame[j] = source[std::min(j, sourceChannels - 1)][f];
            }
            loop.fill += m;
            offset += static_cast<uint32_t>(n);
        }

        // Released whole after all its chunks; the next size query decides whether the loop
        // continues.
        capture.releaseCaptureBuffer(packet.frames);
        if (const Status st = capture.nextPacketSize(frames); !succeeded(st)) {
            driverLog("EXCLUSIVE snd_pcm_avail_update(captura) falhou hr=0x%08lX, provavel desconexao", hr(st));
            return false;
        }
    }
    return true;
}

}  // namespace quillo::dsp::platform
