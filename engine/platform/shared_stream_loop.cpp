// The audio thread's stream loop in shared mode: capture packets are cut into
// sub-blocks of at most min(render buffer, engine block) frames, and each
// sub-block runs conversion, input meters and choice, the engine, the
// feedback suppressor, the tone capture, the stage outputs, output meters and
// the render write. Nothing inside the packet loop allocates or locks; its
// lines go through the audio thread's line queue.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio_driver.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"
#include "platform/sample_conversion.h"

namespace quillo::dsp::platform {

namespace {

// Sleep between polls when capture has nothing or render has no room.
constexpr uint32_t kPollMs = 1;
// At one poll each, the render gives up on a block after about 500 ms without free space.
constexpr int kRenderWaitLimit = 500;
// Every 30th packet, starting with the first, gets an XRUN_FIX line.
constexpr uint64_t kXrunLineEvery = 30;
constexpr int kXrunSizesListed = 8;
// More than 9999 ms must pass between level lines, one about every 10 seconds.
constexpr uint64_t kLevelLineQuietMs = 9999;
constexpr size_t kLevelTextBytes = 1600;
// Peak entries stop once the text passes 1575 bytes, leaving room for the closing text within
// 1600.
constexpr size_t kLevelTextStop = 1575;
// The engine gets at most two channels, matching the two pointers in `engine`.
constexpr int32_t kMaxEngineChannels = 2;
// A sound server that runs a low-latency stream dry this often in its first
// seconds cannot keep that period: one reopen at its default period follows.
// The server's own start (its first cycles, before both streams settle) is
// not held against it.
constexpr int kServerDryRunsAllowed = 3;
constexpr uint64_t kServerSettleMs = 500;
constexpr uint64_t kServerWatchMs = 5000;
// A capture that brings nothing for this long, without any error, has stopped:
// a sound server restarted under its client, a device that froze. Well above
// the longest period the driver opens. A sound server's new stream may take a
// while to bring its first packet on a busy machine.
constexpr uint64_t kCaptureSilentMs = 1000;
constexpr uint64_t kCaptureFirstPacketMs = 3000;

// The status code as unsigned long, for the "%08lX" in the driver lines.
unsigned long hr(Status s) noexcept
{
    return static_cast<unsigned long>(code(s));
}

float peakOf(const float* x, int32_t n) noexcept
{
    float p = 0.0f;
    for (int32_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Appends one "i:dB" entry per channel; stops adding once the text is long.
void appendPeaks(char* text, size_t& used, const float* peaks, int32_t count) noexcept
{
    for (int32_t i = 0; i < count && used <= kLevelTextStop; ++i) {
        const float p = peaks[i];
        const char* separator = i == 0 ? "" : " ";
        int n;
        // Peaks at or below 1e-6 print as -inf; 0.5 prints as -6.0; 0.999 or more is tagged as
        // clipping. Inputs are numbered from 1.
        if (p <= 1e-6f) n = std::snprintf(text + used, kLevelTextBytes - used, "%s%d:-inf", separator, i + 1);
        else
            n = std::snprintf(text + used, kLevelTextBytes - used, "%s%d:%.1f%s", separator, i + 1,
                              20.0 * std::log10(static_cast<double>(p)), p >= 0.999f ? "(CLIP)" : "");
        // snprintf returns the untruncated length, so `used` is capped to stay inside the buffer.
        if (n > 0) used = std::min(kLevelTextBytes - 1, used + static_cast<size_t>(n));
    }
}

void appendText(char* text, size_t& used, const char* more) noexcept
{
    const int n = std::snprintf(text + used, kLevelTextBytes - used, "%s", more);
    if (n > 0) used = std::min(kLevelTextBytes - 1, used + static_cast<size_t>(n));
}

}  // namespace

void AudioDriver::prepareStageOutputBuffers(int32_t subBlockFrames)
{
    DriverState& s = *m_state;
    const int32_t outputs = s.stageOutputCount.load(std::memory_order_relaxed);
    // At least one output's worth of storage is allocated even with no stage outputs; allocation
    // may throw, which the caller catches.
    s.stageOutputStorage.assign(static_cast<size_t>(std::max(1, outputs)) * subBlockFrames, 0.0f);
    // Pointers past the configured output count stay null; output i starts i × subBlockFrames
    // floats into the storage.
    s.stageOutputs.fill(nullptr);
    for (int32_t i = 0; i < outputs && i < kMaxStageOutputs; ++i)
        s.stageOutputs[i] = s.stageOutputStorage.data() + static_cast<size_t>(i) * subBlockFrames;
}

void AudioDriver::sharedStreamLoop()
{
    DriverState& s = *m_state;
    if (s.exclusiveActive) {
        // A false return while the driver is still running counts as a drop; the third drop turns
        // exclusive mode off for this session.
        if (!exclusiveStreamLoop() && s.running.load()) {
            ++s.exclusiveDropCount;
            if (s.exclusiveDropCount > 2) {
                s.exclusiveDisabledForSession = true;
                driverLog("AUDIO_MODE exclusivo caiu %d vezes: desligado nesta sessao, proxima conexao em compartilhado",
                          s.exclusiveDropCount);
            }
        }
        return;
    }

    const ProcessSpec active = s.activeSpec;  // written by this thread or before it started
    // Example: an active block of 1024 and a requested block of 256 give 256-frame sub-blocks;
    // never below 1.
    const int32_t subBlock = std::max(1, std::min(active.maxBlockSize, s.requestedSpec.maxBlockSize));
    const int32_t engineChannels = std::clamp(active.numChannels, 1, kMaxEngineChannels);
    const StreamFormat captureFormat = s.captureFormat;
    const StreamFormat renderFormat = s.renderFormat;
    const int32_t captureChannels = captureFormat.channels;
    const uint32_t captureFrameBytes = captureFormat.bytesPerFrame();
    const AudioCallback callback = s.callback;

    // Every buffer is sized before the loop so nothing inside it allocates.
    std::vector<float> engineStorage;
    try {
        engineStorage.assign(static_cast<size_t>(engineChannels) * subBlock, 0.0f);
        s.captureScratch.assign(static_cast<size_t>(captureChannels) * subBlock, 0.0f);
        prepareStageOutputBuffers(subBlock);
    } catch (...) {
        driverLog("sem memoria para os buffers do audio");
        return;
    }
    float* engine[kMaxEngineChannels] = {engineStorage.data(), engineStorage.data() + subBlock};
    float* scratch = s.captureScratch.data();

    if (s.cuvaveInput) {
        prepareFeedbackSuppressor(renderFormat.sampleRate);
        driverLog("CUVAVE na entrada: protecao de microfonia LIGADA, saida fora da pedaleira");
    }

    IStream& capture = *s.captureClient;
    PlatformClock& clock = s.host->clock();
    const int32_t meteredInputs = std::min(captureChannels, kMaxMeteredInputs);
    uint64_t packet = 0;
    // The dry-run watch applies only to a shared stream opened at low latency.
    const bool watchServer = s.sharedLowLatencyOpen;
    const uint64_t startedMs = clock.tickMs();
    int dryRuns = 0;
    int captureLosses = 0;
    // Baseline so only underruns during this loop count.
    uint64_t underrunsBefore = s.renderClient->underruns();
    bool settled = false;
    bool serverLost = false;
    bool renderStuck = false;
    // Starting at the loop start lets the first-packet timeout measure from there.
    uint64_t lastPacketMs = startedMs;

    if (m_observer.entered) m_observer.entered(m_observer.context);
    while (s.running.load(std::memory_order_relaxed)) {
        uint32_t frames = 0;
        if (const Status st = capture.nextPacketSize(frames); !succeeded(st)) {
            driverLog("snd_pcm_avail_update(captura) falhou hr=0x%08lX — provavel desconexao", hr(st));
            break;
        }
        if (frames == 0) {
            // A new stream gets 3000 ms to bring its first packet, later silences 1000 ms; a
            // longer wait without error ends the loop.
            const uint64_t allowed = packet == 0 ? kCaptureFirstPacketMs : kCaptureSilentMs;
            if (const uint64_t quiet = clock.tickMs() - lastPacketMs; quiet > allowed) {
                driverLog("captura parada: nenhum audio ha %llu ms, sem erro — provavel desconexao (servidor de som "
                          "reiniciado ou dispositivo travado)",
                          static_cast<unsigned long long>(quiet));
                break;
            }
            clock.sleepMs(kPollMs);
            continue;
        }
        lastPacketMs = clock.tickMs();
        CapturePacket data;
        if (const Status st = capture.getCaptureBuffer(data); !succeeded(st)) {
            driverLog("snd_pcm_readi(captura) falhou hr=0x%08lX — provavel desconexao", hr(st));
            break;
        }
        // Reports the packet time and whether this is the stream's first packet.
        s.audioMoved(lastPacketMs, packet == 0);
        if (data.discontinuity) {
            driverLog("XRUN_REAL captura: xrun ALSA (overrun, -EPIPE) — perda real de continuidade de audio "
                      "(glitch), nao e o log XRUN_FIX abaixo");
            // Capture discontinuities count toward the server's dry runs.
            ++captureLosses;
        }

        const bool xrunLine = packet % kXrunLineEvery == 0;
        char sizes[128] = "";
        size_t sizesUsed = 0;
        int subBlocks = 0;
        uint32_t sumFrames = 0;
        uint32_t rendered = 0;
        bool renderOk = true;

        // A failed render ends the sub-blocks; the rest of the packet is dropped, though the whole
        // packet is still released.
        for (uint32_t offset = 0; offset < data.frames && renderOk;) {
            // Example: a 480-frame packet with 256-frame sub-blocks runs 256 then 224 frames.
            const auto n = static_cast<int32_t>(std::min<uint32_t>(subBlock, data.frames - offset));
            // A silent or data-less packet is converted as zeros so the engine still runs on time.
            if (data.silent || data.data == nullptr)
                std::fill_n(scratch, static_cast<size_t>(n) * captureChannels, 0.0f);
            else
                convertCapture(data.data + static_cast<size_t>(offset) * captureFrameBytes, scratch,
                               static_cast<uint32_t>(n), captureFormat);

            // Peaks accumulate over sub-blocks and packets until logLevels() writes and clears
            // them.
            for (int32_t c = 0; c < meteredInputs; ++c) {
                float p = s.inputPeaks[c];
                for (int32_t f = 0; f < n; ++f) p = std::max(p, std::fabs(scratch[static_cast<size_t>(f) * captureChannels + c]));
                s.inputPeaks[c] = p;
            }
            s.inputPeakChannels = std::max(s.inputPeakChannels, meteredInputs);

            // Fills every engine channel from the chosen input; the channel is logged from 1 when
            // the automatic choice moves.
            if (s.inputSelection.select(scratch, captureChannels, n, engine, engineChannels))
                driverLog("INPUT_CHANNEL automatico: sinal encontrado na entrada %d",
                          s.inputSelection.activeChannel() + 1);

            if (callback) {
                AudioBufferView view{engine, engineChannels, n};
                callback(view);
            }

            // A mono engine passes its one channel as both sides.
            if (s.cuvaveInput) suppressFeedback(engine[0], engineChannels > 1 ? engine[1] : engine[0], n);

            // The tone capture receives both the raw capture and the engine output, with the input
            // that fed the engine.
            s.toneCapture.captureBlock(scratch, captureChannels, s.inputSelection.activeChannel(), engine,
                                       engineChannels, n);

            const float* const* source = engine;
            int32_t sourceChannels = engineChannels;
            // With the stage mixer engaged, the render plays the stage outputs mixed from the
            // engine and the raw capture, and those are metered.
            if (stageMixerEngaged()) {
                const int32_t outputs = s.stageOutputCount.load(std::memory_order_relaxed);
                mixStageOutputs(engine, engineChannels, scratch, captureChannels, n);
                const int32_t metered = std::min(outputs, kMaxStageOutputs);
                for (int32_t c = 0; c < metered; ++c)
                    s.outputPeaks[c] = std::max(s.outputPeaks[c], peakOf(s.stageOutputs[c], n));
                s.outputPeakChannels = std::max(s.outputPeakChannels, metered);
                source = s.stageOutputs.data();
                sourceChannels = outputs;
            } else {
                // Metered per device channel with the same source mapping the shared render
                // applies.
                const int32_t metered = std::min<int32_t>(renderFormat.channels, kMaxStageOutputs);
                for (int32_t c = 0; c < metered; ++c)
                    s.outputPeaks[c] =
                        std::max(s.outputPeaks[c], peakOf(engine[std::min(c, engineChannels - 1)], n));
                s.outputPeakChannels = std::max(s.outputPeakChannels, metered);
            }

            renderOk = writeRenderBlock(source, sourceChannels, static_cast<uint32_t>(n));
            // Called every sub-block but writes only when its interval has passed.
            logLevels();

            sumFrames += static_cast<uint32_t>(n);
            if (renderOk) rendered += static_cast<uint32_t>(n);
            if (xrunLine && subBlocks < kXrunSizesListed) {
                const int w = std::snprintf(sizes + sizesUsed, sizeof sizes - sizesUsed, subBlocks == 0 ? "%d" : ",%d", n);
                if (w > 0) sizesUsed = std::min(sizeof sizes - 1, sizesUsed + static_cast<size_t>(w));
            }
            ++subBlocks;
            offset += static_cast<uint32_t>(n);
        }

        // The full packet is released even when the render stopped part way.
        capture.releaseCaptureBuffer(data.frames);
        if (xrunLine) {
            driverLog("XRUN_FIX capturedFrames=%u subBlocks=%d sizes=[%s] sumSubBlocks=%u renderedFrames=%u "
                      "integridadeCapture=%s integridadeRender=%s",
                      data.frames, subBlocks, sizes, sumFrames, rendered, sumFrames == data.frames ? "OK" : "FALHOU",
                      rendered == sumFrames ? "OK" : "PARCIAL(render sem espaco)");
        }
        ++packet;
        if (watchServer) {
            const uint64_t age = clock.tickMs() - startedMs;
            // After 500 ms the capture losses and the underrun baseline restart, so the server's
            // own start is not held against it.
            if (!settled && age >= kServerSettleMs) {
                settled = true;
                captureLosses = 0;
                underrunsBefore = s.renderClient->underruns();
            }
            // Example: at 2 s, two capture discontinuities and one new underrun make three dry
            // runs, which ends the loop.
            dryRuns = settled ? captureLosses + static_cast<int>(s.renderClient->underruns() - underrunsBefore) : 0;
            // Only in the stream's first seconds: later, an output that stops
            // taking audio is a server that went away, not one too slow for
            // the period, and the reopen keeps the period it had.
            const bool early = age <= kServerWatchMs;
            renderStuck = !renderOk;
            serverLost = early && (renderStuck || dryRuns >= kServerDryRunsAllowed);
            if (serverLost) break;
        }
        // Any render failure ends the loop, watched or not.
        if (!renderOk) break;
    }
    // A stop requested by the driver is not treated as a lost server.
    if (serverLost && s.running.load(std::memory_order_relaxed)) {
        s.sharedLowLatencyOff = true;
        driverLog("LATENCY_FALLBACK o servidor de som nao acompanhou o periodo de baixa latencia (%d faltas de audio "
                  "em %llu ms%s) — reabrindo uma vez no periodo default, valido ate o proximo inicio do audio",
                  dryRuns, static_cast<unsigned long long>(clock.tickMs() - startedMs),
                  renderStuck ? ", saida travada" : "");
    }
    if (m_observer.left) m_observer.left(m_observer.context);
}

bool AudioDriver::writeRenderBlock(const float* const* channels, int32_t channelCount, uint32_t frames)
{
    DriverState& s = *m_state;
    IStream& render = *s.renderClient;
    uint32_t done = 0;
    int waits = 0;
    // Loops until every frame is written, the device fails or the wait limit is reached; waits are
    // counted over the whole block, not reset after progress.
    while (done < frames) {
        uint32_t queued = 0;
        if (const Status st = render.currentPadding(queued); !succeeded(st)) {
            driverLog("snd_pcm_avail_update(saida) falhou hr=0x%08lX — provavel desconexao", hr(st));
            return false;
        }
        // Example: a 960-frame buffer holding 700 queued frames leaves 260 free, so a 256-frame
        // block fits at once.
        const uint32_t free = queued < s.renderBufferFrames ? s.renderBufferFrames - queued : 0;
        if (free > 0) {
            const uint32_t m = std::min(free, frames - done);
            std::byte* buffer = nullptr;
            if (const Status st = render.getRenderBuffer(m, buffer); !succeeded(st)) {
                driverLog("snd_pcm_writei(saida) falhou hr=0x%08lX — provavel desconexao", hr(st));
                return false;
            }
            const float* advanced[kMaxStageOutputs];
            const int32_t count = std::min(channelCount, kMaxStageOutputs);
            // Each pointer is advanced by the frames already written, so a partial write resumes
            // at the right frame.
            for (int32_t c = 0; c < count; ++c) advanced[c] = channels[c] + done;
            convertRenderShared(buffer, advanced, count, m, s.renderFormat);
            render.releaseRenderBuffer(m, false);
            done += m;
        } else if (waits >= kRenderWaitLimit) {
            driverLog("render sem espaco livre por %dms — desistindo deste bloco (%d de %d frames nao entregues; "
                      "provavel device travado/desconectado)",
                      kRenderWaitLimit, static_cast<int>(frames - done), static_cast<int>(frames));
            return false;
        } else {
            s.host->clock().sleepMs(kPollMs);
            ++waits;
        }
    }
    return true;
}

void AudioDriver::logLevels() noexcept
{
    DriverState& s = *m_state;
    const uint64_t now = s.host->clock().tickMs();
    // The first call only starts the interval.
    if (s.levelLogTick == 0) s.levelLogTick = now;
    if (now - s.levelLogTick <= kLevelLineQuietMs) return;
    s.levelLogTick = now;
    char text[kLevelTextBytes];
    size_t used = 0;
    text[0] = '\0';
    appendText(text, used, "NIVEIS_10s pico dBFS (>= -1.0 = teto/clip) entradas=[");
    appendPeaks(text, used, s.inputPeaks.data(), s.inputPeakChannels);
    appendText(text, used, "] saidas=[");
    appendPeaks(text, used, s.outputPeaks.data(), s.outputPeakChannels);
    appendText(text, used, stageConfigurationOn() ? "] stagePro=ligado" : "] stagePro=desligado");
    driverLog("%s", text);
    // Clearing after writing makes each line cover the peaks since the previous one; the channel
    // counts are kept.
    s.inputPeaks.fill(0.0f);
    s.outputPeaks.fill(0.0f);
}

}  // namespace quillo::dsp::platform
