// The fast mode's opening: both streams in exclusive, event-driven mode on one
// physical device, tried only under strict conditions, over a short list of
// integer formats and periods, each configuration proven by a 400 ms
// self-test before it is kept. A failed attempt leaves fresh clients for the
// shared mode. Also the exclusive-format diagnosis every open writes, and the
// steps the open adds once the exclusive streams are set.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_driver.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"

namespace quillo::dsp::platform {

namespace {

// Period ceiling in 100-ns units: any candidate above it is dropped, so a device whose minimum
// period exceeds it gets no exclusive attempt.
constexpr Hns kMaxExclusivePeriod = 100000;  // 10 ms: a longer period gains nothing over shared
// Longest candidate list; later offers are ignored once it is full.
constexpr size_t kMaxPeriodCandidates = 4;
// Length of the whole self-test in milliseconds; counting starts at kVerifyCountFromMs, so 300 ms
// of traffic are measured.
constexpr uint64_t kVerifyMs = 400;
constexpr uint64_t kVerifyCountFromMs = 100;
// Upper bound of each event wait; the loop rechecks the elapsed time after every wait, so a silent
// device still ends the test near 400 ms.
constexpr uint32_t kVerifyWaitMs = 100;

struct FormatCandidate {
    const char* name;
    SampleFormat format;
};

// Tried in this order; integers only, as exclusive devices rarely take floats.
constexpr FormatCandidate kFormatCandidates[] = {
    {"PCM24(3 bytes)", SampleFormat::Int24Packed},
    {"PCM24-em-32", SampleFormat::Int24In32},
    {"PCM32", SampleFormat::Int32},
    {"PCM16", SampleFormat::Int16},
};

// Numeric status code as an unsigned long, in the form the %08lX log fields expect.
unsigned long hr(Status s) noexcept
{
    return static_cast<unsigned long>(code(s));
}

// Hns values are 100-ns units, 10000 per millisecond: 30000 gives 3.00 ms.
double hnsToMs(Hns v) noexcept
{
    return static_cast<double>(v) / 10000.0;
}

// The variable's value cut to what a buffer of `bytes` holds, as the values
// were always read; empty when unset.
std::string environmentValue(const char* name, size_t bytes)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    // strnlen caps the copy at bytes - 1 characters, so a size of 32 keeps at most 31.
    return std::string(value, strnlen(value, bytes - 1));
}

bool sharedModeForced()
{
    // Case-insensitive, so "SHARED" also forces shared mode; any other value, or none, leaves the
    // exclusive path open.
    const std::string mode = environmentValue("QUILLO_WASAPI_MODE", 32);
    return strcasecmp(mode.c_str(), "shared") == 0;
}

// QUILLO_EXCLUSIVE_PERIOD_MS in 100-ns units, 0 when unset or outside 1..10 ms.
Hns periodFromEnvironment()
{
    const std::string text = environmentValue("QUILLO_EXCLUSIVE_PERIOD_MS", 16);
    if (text.empty()) return 0;
    char* end = nullptr;
    const double ms = std::strtod(text.c_str(), &end);
    // Rejects text with no leading number and any value outside 1..10 ms; the negated range test
    // also rejects NaN.
    if (end == text.c_str() || !(ms >= 1.0 && ms <= 10.0)) return 0;
    // Example: "2.5" becomes 25000 (100-ns units); any digits past the number are ignored.
    return static_cast<Hns>(ms * 10000.0);
}

// The period candidates in the order they are tried; empty when the device's
// floor leaves nothing at or below 10 ms.
std::vector<Hns> exclusivePeriodCandidates(Hns fromEnvironment, Hns lastGood, Hns floor, Hns defaultMax)
{
    std::vector<Hns> list;
    const auto offer = [&](Hns p) {
        // Drops non-positive values, values above 10 ms, duplicates and anything past the fourth
        // entry, so the list keeps offer order without repeats.
        if (list.size() >= kMaxPeriodCandidates || p < 1 || p > kMaxExclusivePeriod) return;
        if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
    };
    // Every candidate is raised to the device floor first. Example: floor 30000, nothing from the
    // environment or a last success, default 100000 gives 30000, 50000, 100000; floor 120000 gives
    // an empty list.
    if (fromEnvironment > 0) offer(std::max(fromEnvironment, floor));
    if (lastGood > 0) offer(std::max(lastGood, floor));
    offer(std::max<Hns>(floor, 30000));
    offer(std::max<Hns>(floor, 50000));
    offer(std::max(defaultMax, floor));
    return list;
}

}  // namespace

AudioDriver::ExclusiveAttempt AudioDriver::tryExclusive()
{
    // Every skip returns the result unchanged; only a successful open sets opened, and only a
    // failed client reactivation sets clientsLost.
    DriverState& s = *m_state;
    ExclusiveAttempt result;

    if (sharedModeForced()) {
        driverLog("AUDIO_MODE exclusivo pulado: QUILLO_WASAPI_MODE=shared");
        return result;
    }
    if (!s.fastExclusiveRequested.load()) {
        driverLog("AUDIO_MODE exclusivo pulado: modo Estavel (padrao; o Rapido se escolhe no Stage Pro)");
        return result;
    }
    if (s.exclusiveDisabledForSession) {
        driverLog("AUDIO_MODE exclusivo pulado: desligado nesta sessao apos %d quedas", s.exclusiveDropCount);
        return result;
    }
    if (s.cuvaveInput) {
        driverLog("AUDIO_MODE exclusivo pulado: CUVAVE na entrada (saida fica em outro aparelho)");
        return result;
    }
    // An empty container ID on either side counts as not the same device.
    if (s.captureContainerId.empty() || s.renderContainerId.empty()) {
        driverLog("AUDIO_MODE exclusivo pulado: entrada e saida nao sao o mesmo aparelho (containerId %s)",
                  "indisponivel");
        return result;
    }
    if (s.captureContainerId != s.renderContainerId) {
        driverLog("AUDIO_MODE exclusivo pulado: entrada e saida nao sao o mesmo aparelho (containerId %s)",
                  "diferente");
        return result;
    }

    // Format search: the engine's rate first, then the render mix rate.
    std::vector<uint32_t> rates{static_cast<uint32_t>(s.requestedSpec.sampleRate + 0.5)};
    // The requested rate is rounded to the nearest integer (48000.4 gives 48000); the render rate
    // is added only when it differs, so at most two rates are tried.
    if (s.renderFormat.sampleRate != rates.front()) rates.push_back(s.renderFormat.sampleRate);
    const FormatCandidate* chosen = nullptr;
    StreamFormat captureExclusive;
    StreamFormat renderExclusive;
    for (const uint32_t rate : rates) {
        for (const FormatCandidate& candidate : kFormatCandidates) {
            // Each side keeps its own channel count; after the search these two variables still
            // hold the accepted pair, which every later step uses.
            captureExclusive = {rate, s.captureFormat.channels, candidate.format};
            renderExclusive = {rate, s.renderFormat.channels, candidate.format};
            const Status c = s.captureClient->isFormatSupported(ShareMode::Exclusive, captureExclusive);
            const Status r = s.renderClient->isFormatSupported(ShareMode::Exclusive, renderExclusive);
            driverLog("EXCLUSIVE_FORMAT %s %luHz captura=0x%08lX saida=0x%08lX", candidate.name,
                      static_cast<unsigned long>(rate), hr(c), hr(r));
            // A format is kept only when both sides accept it; the first such pair in rate order,
            // then list order, wins.
            if (succeeded(c) && succeeded(r)) {
                chosen = &candidate;
                break;
            }
        }
        if (chosen != nullptr) break;
    }
    if (chosen == nullptr) {
        driverLog("AUDIO_MODE exclusivo indisponivel: nenhum formato inteiro aceito nos dois lados");
        return result;
    }

    Hns capDefault = 0, capMin = 0, renDefault = 0, renMin = 0;
    // A failed query zeroes that side, so the floor and the default then come from the other side
    // alone.
    if (!succeeded(s.captureClient->devicePeriods(capDefault, capMin))) capDefault = capMin = 0;
    if (!succeeded(s.renderClient->devicePeriods(renDefault, renMin))) renDefault = renMin = 0;
    // The larger minimum is the shortest period both sides can run; the larger default becomes the
    // last candidate.
    const Hns floor = std::max(capMin, renMin);
    const Hns defaultMax = std::max(capDefault, renDefault);
    const std::vector<Hns> periods =
        exclusivePeriodCandidates(periodFromEnvironment(), s.lastGoodExclusivePeriod, floor, defaultMax);
    if (periods.empty()) {
        driverLog("AUDIO_MODE exclusivo pulado: periodo minimo do driver %.2fms (sem ganho)", hnsToMs(floor));
        return result;
    }

    // Both formats carry the rate the search accepted, so the render one stands for both.
    const uint32_t rate = renderExclusive.sampleRate;
    for (const Hns p : periods) {
        Hns renderPeriod = p;
        Hns capturePeriod = p;
        const char* reason = nullptr;
        // Render is set up before capture; the else-if chain stops at the first failing step,
        // leaving reason naming it and status holding its code.
        Status status = initializeExclusiveClient(Direction::Render, renderExclusive, p, renderPeriod);
        if (!succeeded(status)) {
            reason = "saida";
        } else if (status = initializeExclusiveClient(Direction::Capture, captureExclusive, p, capturePeriod);
                   !succeeded(status)) {
            reason = "entrada";
        } else if (!succeeded(s.captureClient->createEvent()) || !succeeded(s.renderClient->createEvent())) {
            reason = "eventos";
            status = Status::OutOfMemory;
        } else if (status = s.renderClient->attachEvent(); !succeeded(status)) {
            reason = "SetEventHandle";
        } else if (status = s.captureClient->attachEvent(); !succeeded(status)) {
            reason = "SetEventHandle";
        } else if (!verifyExclusive(rate)) {
            reason = "ritmo real";
            status = Status::Fail;
        }

        // Success commits the period, which is offered again on the next attempt, and replaces the
        // shared formats with the exclusive ones.
        if (reason == nullptr) {
            s.lastGoodExclusivePeriod = p;
            s.captureFormat = captureExclusive;
            s.renderFormat = renderExclusive;
            s.exclusiveActive = true;
            driverLog("AUDIO_MODE mode=ALSA_EXCLUSIVE formato=%s sr=%lu periodoPedido=%.2fms periodoSaida=%.2fms "
                      "periodoEntrada=%.2fms",
                      chosen->name, static_cast<unsigned long>(rate), hnsToMs(p), hnsToMs(renderPeriod),
                      hnsToMs(capturePeriod));
            result.opened = true;
            return result;
        }
        driverLog("AUDIO_MODE exclusivo %s periodo=%.2fms nao serviu (%s) hr=0x%08lX", chosen->name, hnsToMs(p),
                  reason, hr(status));
        // The events belong to the clients and go with them.
        if (!reactivateClients()) {
            result.clientsLost = true;
            return result;
        }
    }
    driverLog("AUDIO_MODE exclusivo indisponivel em todos os periodos: voltando ao compartilhado");
    return result;
}

Status AudioDriver::initializeExclusiveClient(Direction direction, const StreamFormat& format, Hns period,
                                              Hns& periodUsed)
{
    DriverState& s = *m_state;
    // Works on the stored client itself, so a replacement made below takes the place of the old
    // one in the driver state.
    std::unique_ptr<IStream>& slot = direction == Direction::Capture ? s.captureClient : s.renderClient;
    const std::string& endpointId = direction == Direction::Capture ? s.captureEndpointId : s.renderEndpointId;
    Hns p = period;
    // The same value is passed as both the buffer duration and the period.
    Status status = slot->initialize(ShareMode::Exclusive, format, p, p);
    if (status == Status::BufferNotAligned) {
        // Corrected once, to the size the device proposes; a refused client
        // can't be initialised again, so a new one takes its place.
        uint32_t frames = 0;
        slot->bufferFrames(frames);
        closeStream(slot);
        // If the new client cannot be activated, the slot is closed and the activation status
        // returned, with periodUsed still the requested period.
        if (const Status a = s.host->activate(direction, endpointId, slot); !succeeded(a)) {
            closeStream(slot);
            periodUsed = p;
            return a;
        }
        // Frames converted to 100-ns units and rounded: 441 frames at 44100 Hz give 100000 (10
        // ms), 144 frames at 48000 Hz give 30000.
        p = static_cast<Hns>(static_cast<double>(frames) * 1e7 / format.sampleRate + 0.5);
        status = slot->initialize(ShareMode::Exclusive, format, p, p);
    }
    periodUsed = p;
    return status;
}

bool AudioDriver::verifyExclusive(uint32_t rate)
{
    DriverState& s = *m_state;
    IStream& render = *s.renderClient;
    IStream& capture = *s.captureClient;
    PlatformClock& clock = s.host->clock();
    // The render and capture services are needed before any buffer can be filled or read.
    if (!succeeded(render.acquireService()) || !succeeded(capture.acquireService())) return false;

    uint32_t renderBuffer = 0;
    uint32_t captureBuffer = 0;
    render.bufferFrames(renderBuffer);
    capture.bufferFrames(captureBuffer);
    std::byte* data = nullptr;
    // Fills the whole render buffer with silence before start, so the first period has data.
    if (succeeded(render.getRenderBuffer(renderBuffer, data))) render.releaseRenderBuffer(renderBuffer, true);

    uint64_t renderFrames = 0;
    uint64_t captureFrames = 0;
    int renderEvents = 0;
    int discontinuities = 0;
    bool measured = false;
    if (succeeded(render.start()) && succeeded(capture.start())) {
        measured = true;
        IStream* const both[] = {&render, &capture};
        // Elapsed time comes from the host clock, so the test lasts about 400 ms whatever the
        // event rate.
        const uint64_t started = clock.tickMs();
        for (;;) {
            const uint64_t elapsed = clock.tickMs() - started;
            if (elapsed >= kVerifyMs) break;
            const bool counting = elapsed >= kVerifyCountFromMs;
            const WaitResult woke = s.host->waitForEvents(both, kVerifyWaitMs);
            // A timeout only goes back to the time check; any other result besides a signal ends
            // the measurement early.
            if (woke.kind == WaitResult::Kind::Timeout) continue;
            if (woke.kind != WaitResult::Kind::Signalled) break;
            // Index 0 is render, following the order of the both array.
            if (woke.index == 0) {
                if (!succeeded(render.getRenderBuffer(renderBuffer, data))) continue;
                render.releaseRenderBuffer(renderBuffer, true);
                if (counting) {
                    // Each render event refills the whole buffer, so the frames counted equal the
                    // buffer size times the events counted.
                    renderFrames += renderBuffer;
                    ++renderEvents;
                }
            } else {
                uint32_t next = 0;
                // Drains every waiting capture packet per event; a discontinuity flag inside the
                // counted window fails the test.
                while (succeeded(capture.nextPacketSize(next)) && next > 0) {
                    CapturePacket packet;
                    if (!succeeded(capture.getCaptureBuffer(packet))) break;
                    if (counting) {
                        captureFrames += packet.frames;
                        if (packet.discontinuity) ++discontinuities;
                    }
                    capture.releaseCaptureBuffer(packet.frames);
                }
            }
        }
    }
    // Both streams are stopped and reset whether or not they started, leaving them idle for the
    // caller.
    render.stop();
    capture.stop();
    render.reset();
    capture.reset();

    // Frames expected in the 300 ms counted window; at 48000 Hz that is 14400, and each side needs
    // at least 90 % of it, 12960.
    const double expected = rate * 0.3;
    const bool passed = measured && static_cast<double>(renderFrames) >= 0.9 * expected &&
                        static_cast<double>(captureFrames) >= 0.9 * expected && discontinuities == 0;
    driverLog("EXCLUSIVE_VERIFY buffer saida=%u entrada=%u fr | em %llums: saida=%llu entrada=%llu fr (esperado %.0f) "
              "perdasEntrada=%d => %s",
              renderBuffer, captureBuffer, 300ull, static_cast<unsigned long long>(renderFrames),
              static_cast<unsigned long long>(captureFrames), expected, discontinuities, passed ? "OK" : "RECUSADO");
    // Only a failed test with render events gets the rhythm hint.
    if (!passed && renderEvents > 0) {
        const double requested = static_cast<double>(renderBuffer) * 1000.0 / rate;
        // Milliseconds per render event over the 300 ms window. Example: 144-frame buffer at 48000
        // Hz asks for 3 ms; 30 events give 10 ms, above 1.5 × 3, so the hint logs about 480
        // samples and stores 10 ms.
        const double observed = 300.0 / renderEvents;
        if (observed > 1.5 * requested) {
            driverLog("EXCLUSIVE_VERIFY DICA: a saida pediu audio a cada ~%.1f ms (pedido %.1f ms), ~%.0f amostras: e "
                      "o ritmo do driver da interface no modo exclusivo (hw:) do ALSA. Outro periodo "
                      "(QUILLO_EXCLUSIVE_PERIOD_MS) pode ajudar; se nao mudar, e limite do driver da placa.",
                      observed, requested, rate * observed / 1000.0);
            s.observedRenderPeriodMs = observed;
        }
    }
    return passed;
}

bool AudioDriver::reactivateClients()
{
    DriverState& s = *m_state;
    // Both clients are closed before either is activated; if capture fails, render stays closed.
    closeStream(s.captureClient);
    closeStream(s.renderClient);
    if (const Status a = s.host->activate(Direction::Capture, s.captureEndpointId, s.captureClient); !succeeded(a)) {
        driverLog("EXCLUSIVE: falha ao reativar captureClient hr=0x%08lX", hr(a));
        return false;
    }
    if (const Status a = s.host->activate(Direction::Render, s.renderEndpointId, s.renderClient); !succeeded(a)) {
        driverLog("EXCLUSIVE: falha ao reativar renderClient hr=0x%08lX", hr(a));
        return false;
    }
    return true;
}

void AudioDriver::diagnoseExclusiveFormat(Direction direction)
{
    DriverState& s = *m_state;
    const char* side = direction == Direction::Capture ? "CAPTURE" : "RENDER";
    const std::string& id = direction == Direction::Capture ? s.captureEndpointId : s.renderEndpointId;
    std::unique_ptr<IStream> probe;
    // The probe is a separate client, so the driver's own clients are not touched.
    if (const Status a = s.host->activate(direction, id, probe); !succeeded(a)) {
        driverLog("DIAG_EXCLUSIVE[%s]: falha ao ativar client descartavel hr=0x%08lX", side, hr(a));
        closeStream(probe);
        return;
    }
    StreamFormat mix;
    if (const Status f = probe->mixFormat(mix); !succeeded(f)) {
        driverLog("DIAG_EXCLUSIVE[%s]: falha ao ler o formato do dispositivo hr=0x%08lX", side, hr(f));
        closeStream(probe);
        return;
    }
    // Asks whether the device's own mix format is accepted unchanged in exclusive mode.
    const Status verdict = probe->isFormatSupported(ShareMode::Exclusive, mix);
    closeStream(probe);
    // Only the Ok and UnsupportedFormat codes get a named verdict; any other code is labelled as
    // neither.
    const char* text = verdict == Status::Ok                  ? "OK (formato nativo ACEITO em Exclusive)"
                       : verdict == Status::UnsupportedFormat ? "-EINVAL (REJEITADO em Exclusive)"
                                                              : "outro codigo (nao e OK nem -EINVAL)";
    driverLog("DIAG_EXCLUSIVE[%s] nSamplesPerSec=%lu nChannels=%u wBitsPerSample=%u snd_pcm_hw_params_test(EXCLUSIVE)=0x%08lX "
              "veredito=%s",
              side, static_cast<unsigned long>(mix.sampleRate), static_cast<unsigned>(mix.channels),
              static_cast<unsigned>(mix.bitsPerSample()), hr(verdict), text);
}

void AudioDriver::finishExclusiveOpen()
{
    DriverState& s = *m_state;
    IStream& render = *s.renderClient;
    IStream& capture = *s.captureClient;
    // The render stream starts with one buffer of silence.
    std::byte* data = nullptr;
    // Fills one full render buffer of silence, using the buffer size stored in the driver state.
    if (succeeded(render.getRenderBuffer(s.renderBufferFrames, data))) render.releaseRenderBuffer(s.renderBufferFrames, true);

    Hns captureLatency = 0;
    Hns renderLatency = 0;
    // A failed latency query is logged as 0 ms.
    if (!succeeded(capture.streamLatency(captureLatency))) captureLatency = 0;
    if (!succeeded(render.streamLatency(renderLatency))) renderLatency = 0;
    ProcessSpec active;
    {
        // The latency fields are written and activeSpec copied under driverMutex, and the lock
        // ends before any logging.
        std::lock_guard lock(s.driverMutex);
        s.latency.inputLatencyMs = hnsToMs(captureLatency);
        s.latency.outputLatencyMs = hnsToMs(renderLatency);
        active = s.activeSpec;
    }
    const double rate = active.sampleRate;
    const auto ms = [rate](uint32_t frames) { return rate > 0.0 ? frames * 1000.0 / rate : 0.0; };
    // The engine block is the capture buffer size clamped to the requested maximum block size, and
    // at least 1 frame.
    const int32_t engineBlock =
        std::max<int32_t>(1, std::min<int32_t>(static_cast<int32_t>(s.captureBufferFrames), s.requestedSpec.maxBlockSize));
    // Two render buffers plus one capture buffer plus 2 ms: at 48000 Hz with 144-frame buffers,
    // 432 frames give 9 ms, so 11 ms; a zero rate logs 0.
    const double roundTrip = rate > 0.0 ? (2.0 * s.renderBufferFrames + s.captureBufferFrames) * 1000.0 / rate + 2.0 : 0.0;
    driverLog("LATENCY_CONFIG mode=ALSA_EXCLUSIVE formato=%ubit(valid %u) sr=%.0f captureBufferFrames=%u(%.2fms) "
              "renderBufferFrames=%u(%.2fms) streamLatency entrada=%.2fms saida=%.2fms blocoMotor=%d "
              "estimativaIdaVolta=%.1fms (entrada + 2 periodos de saida + ~2ms USB/conversores; nao medido por cabo)",
              static_cast<unsigned>(s.renderFormat.bitsPerSample()), static_cast<unsigned>(s.renderFormat.validBitsPerSample()),
              rate, s.captureBufferFrames, ms(s.captureBufferFrames), s.renderBufferFrames, ms(s.renderBufferFrames),
              hnsToMs(captureLatency), hnsToMs(renderLatency), engineBlock, roundTrip);
}

}  // namespace quillo::dsp::platform
