// Opening the streams: endpoints, formats, periods, the shared-mode
// initialisation with its low-latency attempt, the per-stream state of the
// loop, and the device sheet. The exclusive attempt and its own steps are in
// exclusive_stream_open.cpp.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/audio_driver.h"
#include "platform/device_inventory.h"
#include "platform/driver_log.h"
#include "platform/driver_state.h"

namespace quillo::dsp::platform {

namespace {

// Each period gets this many initialize calls before the last status is returned as the failure.
constexpr int kInitializeCalls = 3;
// The pause between failed initialize calls. openStreamsOrThrow reuses it between the capture and
// render initialisations.
constexpr uint32_t kInitializePauseMs = 40;
// The size of the buffer for the tab-separated device sheet built after both streams start.
constexpr size_t kSheetBytes = 1024;

// Turns a Status into its numeric code for the 0x%08lX fields of the log lines.
unsigned long hr(Status s) noexcept
{
    return static_cast<unsigned long>(code(s));
}

const char* kindOf(const StreamFormat& f) noexcept
{
    return f.isFloat() ? "float" : "pcm";
}

// Example: 480 frames at 48000 Hz gives 10 ms. A rate of zero or below yields 0 instead of
// dividing by zero.
double framesToMs(double frames, double rate) noexcept
{
    return rate > 0.0 ? frames * 1000.0 / rate : 0.0;
}

// Up to three shared initialisations 40 ms apart; the first success or the third failure.
Status initializeSharedClient(IStream& client, PlatformClock& clock, Hns bufferDuration, const StreamFormat& format,
                              const char* label)
{
    Status status = Status::Fail;
    for (int n = 1; n <= kInitializeCalls; ++n) {
        status = client.initialize(ShareMode::Shared, format, bufferDuration, 0);
        if (succeeded(status)) return status;
        driverLog("falha snd_pcm_hw_params %s hr=0x%08lX (retry local %d/%d)", label, hr(status), n, kInitializeCalls);
        // There is no pause after the last failure, so three failures cost two 40 ms pauses on top
        // of the calls.
        if (n < kInitializeCalls) clock.sleepMs(kInitializePauseMs);
    }
    return status;
}

// The low-latency attempt at the device minimum, then the default period.
struct SharedInit {
    // ok means either period initialised, and lowLatency means the minimum-period attempt was the
    // one that succeeded. status keeps the default attempt's result, and stays Ok when low latency
    // succeeded.
    bool ok = false;
    bool lowLatency = false;
    Status status = Status::Ok;
};

// A zero minimum skips the low-latency attempt. If that attempt fails all three calls, the same
// client is tried up to three more times at the default period, so one side can make six
// initialize calls.
SharedInit initializeSide(IStream& client, PlatformClock& clock, const StreamFormat& format, Hns minimum,
                          Hns defaultPeriod, const char* lowLabel, const char* revertLine, const char* defaultLabel)
{
    if (minimum > 0) {
        if (succeeded(initializeSharedClient(client, clock, minimum, format, lowLabel))) return {true, true};
        driverLog("%s", revertLine);
    }
    const Status s = initializeSharedClient(client, clock, defaultPeriod, format, defaultLabel);
    return {succeeded(s), false, s};
}

// A sound server's render stream starts with a third of its buffer (one
// period of the plug-in's three) queued as silence: the engine writes what
// each capture packet brings, and without that cushion the server's first
// late packet would already run the output dry. A failure here shows again
// at the stream's start.
void queueServerCushion(IStream& render, uint32_t bufferFrames)
{
    // Example: a 1440-frame buffer queues 480 frames of silence. Buffers under three frames give a
    // zero cushion and nothing is queued.
    const uint32_t cushion = bufferFrames / 3;
    std::byte* data = nullptr;
    if (cushion == 0 || !succeeded(render.getRenderBuffer(cushion, data))) return;
    // The release passes true, which here marks the queued frames as silence, so no data is
    // written into the buffer obtained above.
    render.releaseRenderBuffer(cushion, true);
}

}  // namespace

// Marks the services not ready before closing either client. It also clears the exclusive and
// shared low-latency flags, so a later open starts from neither mode.
void AudioDriver::releaseStreams()
{
    DriverState& s = *m_state;
    s.servicesReady = false;
    closeStream(s.captureClient);
    closeStream(s.renderClient);
    s.exclusiveActive = false;
    s.sharedLowLatencyOpen = false;
}

// Wraps openStreamsOrThrow so that any exception except CallAbandoned becomes a logged false
// return. CallAbandoned is rethrown unchanged.
bool AudioDriver::openStreams()
{
    try {
        return openStreamsOrThrow();
    } catch (const CallAbandoned&) {
        throw;  // the thread was given up: it must leave the driver at once
    } catch (const std::exception& e) {
        driverLog("falha inesperada ao abrir os dispositivos: %s", e.what());
    } catch (...) {
        driverLog("falha inesperada ao abrir os dispositivos");
    }
    return false;
}

// The order of steps is fixed. It releases the old streams, waits for an earlier open, lists the
// devices and resolves both endpoints. It then activates the clients, reads their formats and
// periods, and tries exclusive mode, falling back to shared initialisation. After that it takes
// the services and buffer sizes, publishes the active spec, starts capture then render, and builds
// the device sheet. Each failing step returns false with a log line.
bool AudioDriver::openStreamsOrThrow()
{
    DriverState& s = *m_state;
    IAudioHost& host = *s.host;
    PlatformClock& clock = host.clock();
    // Each open starts from closed streams. An early return further down can leave freshly
    // activated clients in the state, and the next call closes them here.
    releaseStreams();
    if (!waitForEarlierOpen()) return false;

    DeviceSnapshot snapshot;
    if (const Status es = host.enumerateDevices(snapshot); !succeeded(es)) {
        driverLog("falha ao listar os dispositivos ALSA hr=0x%08lX", hr(es));
        return false;
    }

    std::string requestedCapture;
    std::string requestedRender;
    {
        std::lock_guard lock(s.settingsMutex);
        // When forceDefaultRenderDevice is set, the default-device sentinel replaces the preferred
        // render id. Both ids are copied under settingsMutex, so the rest of the open works on one
        // consistent pair.
        requestedRender = s.forceDefaultRenderDevice ? std::string(kDefaultDeviceSentinel) : s.preferredRenderDeviceId;
        requestedCapture = s.preferredCaptureDeviceId;
    }

    // inventoryLogged is set once and never cleared here, so the inventory is logged only on the
    // first open.
    if (!s.inventoryLogged) {
        logDeviceInventory(host, snapshot, Direction::Capture);
        logDeviceInventory(host, snapshot, Direction::Render);
        s.inventoryLogged = true;
    }

    const ResolvedEndpoint capture = resolveEndpoint(snapshot, Direction::Capture, requestedCapture);
    ResolvedEndpoint render = resolveEndpoint(snapshot, Direction::Render, requestedRender);

    // When the capture device is a CUVAVE unit and render resolves to one too, another output is
    // chosen. If none exists, render stays null and the check below ends the open.
    s.cuvaveInput = isCuvaveDevice(capture.endpoint);
    if (s.cuvaveInput && render.endpoint != nullptr && isCuvaveDevice(render.endpoint)) {
        driverLog("CUVAVE: a saida escolhida e a propria pedaleira (loopback = microfonia) — trocando por outra saida");
        render = chooseOtherOutput(snapshot);
        if (render.endpoint == nullptr)
            driverLog("CUVAVE: nenhuma outra saida no PC — conecte um fone ou caixa no computador");
    }

    if (capture.endpoint == nullptr || render.endpoint == nullptr) {
        driverLog("nao foi possivel abrir dispositivo de captura ou renderizacao");
        return false;
    }

    driverLog("INPUT pedido=[%s] escolhido: %s id=%s",
              requestedCapture.empty() ? "(Automatico)" : requestedCapture.c_str(), capture.label.c_str(),
              capture.endpointId.c_str());
    driverLog("OUTPUT pedido=[%s] escolhido: %s id=%s",
              requestedRender.empty() ? "(Automatico)" : requestedRender.c_str(), render.label.c_str(),
              render.endpointId.c_str());

    // The ids are stored before activation, so they keep the chosen endpoints even when activation
    // then fails.
    s.captureEndpointId = capture.endpointId;
    s.renderEndpointId = render.endpointId;
    s.captureContainerId = capture.endpoint->containerId;
    s.renderContainerId = render.endpoint->containerId;

    if (const Status a = host.activate(Direction::Capture, capture.endpointId, s.captureClient); !succeeded(a)) {
        driverLog("falha ao ativar captureClient hr=0x%08lX", hr(a));
        return false;
    }
    if (const Status a = host.activate(Direction::Render, render.endpointId, s.renderClient); !succeeded(a)) {
        driverLog("falha ao ativar renderClient hr=0x%08lX", hr(a));
        return false;
    }
    if (const Status f = s.captureClient->mixFormat(s.captureFormat); !succeeded(f)) {
        driverLog("falha ao ler o formato do dispositivo captura hr=0x%08lX", hr(f));
        return false;
    }
    if (const Status f = s.renderClient->mixFormat(s.renderFormat); !succeeded(f)) {
        driverLog("falha ao ler o formato do dispositivo renderizacao hr=0x%08lX", hr(f));
        return false;
    }
    const StreamFormat& cf = s.captureFormat;
    const StreamFormat& rf = s.renderFormat;
    const double requestedRate = s.requestedSpec.sampleRate;

    // A rate mismatch between the two sides only produces a warning. The open goes on, and the
    // active spec later takes the render rate.
    if (cf.sampleRate != rf.sampleRate) {
        driverLog("AVISO: sample rate de captura (%lu Hz) difere da renderizacao (%lu Hz) — o Linux esta usando o "
                  "formato atual de cada dispositivo. Ajuste ambos para a mesma taxa na configuracao de som do Linux "
                  "(servidor de som ou ALSA).",
                  static_cast<unsigned long>(cf.sampleRate), static_cast<unsigned long>(rf.sampleRate));
    }
    // The requested rate is compared only with the render side. A difference is logged as a
    // warning and nothing is renegotiated.
    if (static_cast<double>(rf.sampleRate) != requestedRate) {
        driverLog("AVISO: sample rate negociado (%lu Hz) difere do solicitado pelo motor (%.0f Hz). Cabinet IR e "
                  "demais processamentos calibrados para %.0f Hz podem soar errados.",
                  static_cast<unsigned long>(rf.sampleRate), requestedRate, requestedRate);
    }

    diagnoseExclusiveFormat(Direction::Capture);
    diagnoseExclusiveFormat(Direction::Render);

    Hns capDefault = 0, capMin = 0, renDefault = 0, renMin = 0;
    // When the period query fails, both values for that side become zero. Zero later selects the
    // fallback default period and skips the low-latency attempt.
    const Status capPeriods = s.captureClient->devicePeriods(capDefault, capMin);
    const Status renPeriods = s.renderClient->devicePeriods(renDefault, renMin);
    if (!succeeded(capPeriods)) capDefault = capMin = 0;
    if (!succeeded(renPeriods)) renDefault = renMin = 0;
    // Hns counts 100 ns units, which is why it is divided by 10 for µs and by 10000 for ms. For
    // example, 100000 (10 ms) at 48000 Hz gives 100000 × 48000 / 1e7 = 480 frames.
    const auto periodFrames = [](Hns v, uint32_t rate) { return static_cast<double>(v) * rate / 1e7; };
    driverLog("QUILLO ALSA NATIVE PERIOD requestedFramesOriginal=%d sampleRate(cap/ren)=%.0f/%.0f "
              "channels(cap/ren)=%d/%d CAPTURE[hr=0x%08lX default=%lldus(%.1ffr) min=%lldus(%.1ffr)] "
              "RENDER[hr=0x%08lX default=%lldus(%.1ffr) min=%lldus(%.1ffr)]",
              s.requestedSpec.maxBlockSize, static_cast<double>(cf.sampleRate), static_cast<double>(rf.sampleRate),
              cf.channels, rf.channels, hr(capPeriods), static_cast<long long>(capDefault / 10),
              periodFrames(capDefault, cf.sampleRate), static_cast<long long>(capMin / 10),
              periodFrames(capMin, cf.sampleRate), hr(renPeriods), static_cast<long long>(renDefault / 10),
              periodFrames(renDefault, rf.sampleRate), static_cast<long long>(renMin / 10),
              periodFrames(renMin, rf.sampleRate));
    if (capDefault != renDefault) {
        driverLog("QUILLO ALSA NATIVE PERIOD AVISO: periodo default de CAPTURE (%lldus) e RENDER (%lldus) SAO "
                  "DIFERENTES — os dois lados nao compartilham o mesmo periodo nativo neste dispositivo.",
                  static_cast<long long>(capDefault / 10), static_cast<long long>(renDefault / 10));
    }

    // 2048 frames at the requested rate when the device gives no period.
    const auto fallback = static_cast<Hns>(2.048e10 / requestedRate);
    // Example at 48000 Hz: 2.048e10 / 48000 = 426666 units, about 42.67 ms, which is 2048 frames.
    // A device default period, when known, wins over this value.
    const Hns capUseDefault = capDefault > 0 ? capDefault : fallback;
    const Hns renUseDefault = renDefault > 0 ? renDefault : fallback;
    // After a sound server could not keep the low-latency period fed, the rest
    // of the run opens at the default period.
    const bool serverFallback = s.sharedLowLatencyOff;
    // A zero minimum, whether unknown or forced by the server fallback, makes initializeSide go
    // straight to the default period.
    const Hns capUseMin = capMin > 0 && !serverFallback ? capMin : 0;
    const Hns renUseMin = renMin > 0 && !serverFallback ? renMin : 0;
    if (serverFallback) {
        driverLog("LATENCY_FALLBACK servidor de som: abrindo no periodo default (captura %.2f ms, saida %.2f ms) ate o "
                  "proximo inicio do audio",
                  static_cast<double>(capUseDefault) / 10000.0, static_cast<double>(renUseDefault) / 10000.0);
    }

    // If exclusive mode did not open and the clients were lost, there is nothing left to
    // initialise in shared mode. When it did open, shared initialisation is skipped and capInit
    // and renInit keep their defaults (ok and lowLatency false). The flag and latency lines below
    // rely on those defaults.
    const ExclusiveAttempt exclusive = tryExclusive();
    if (!exclusive.opened && exclusive.clientsLost) return false;
    // The attempt may have re-created both clients.
    IStream& cap = *s.captureClient;
    IStream& ren = *s.renderClient;
    SharedInit capInit;
    SharedInit renInit;
    if (exclusive.opened) {
        s.exclusiveActive = true;
    } else {
        capInit = initializeSide(cap, clock, cf, capUseMin, capUseDefault, "captura (baixa latencia)",
                                 "baixa latencia (captura) nao aceita pelo backend — revertendo para periodo default, "
                                 "comportamento anterior preservado",
                                 "captura (default)");
        if (!capInit.ok) {
            driverLog("falha snd_pcm_hw_params captura hr=0x%08lX", hr(capInit.status));
            // Only AccessDenied adds the permission hint. Other failure codes get just the hr
            // line.
            if (capInit.status == Status::AccessDenied) {
                driverLog("PROVAVEL CAUSA: permissao de captura de audio negada. No Linux, o usuario precisa estar no "
                          "grupo 'audio' (sudo usermod -aG audio $USER, depois sair e entrar de novo) e ter acesso a "
                          "/dev/snd.");
            }
            return false;
        }
        // This pause also separates the capture and render initialisations, not only the retries
        // inside one side.
        clock.sleepMs(kInitializePauseMs);
        renInit = initializeSide(ren, clock, rf, renUseMin, renUseDefault, "renderizacao (baixa latencia)",
                                 "baixa latencia (renderizacao) nao aceita pelo backend — revertendo para periodo "
                                 "default, comportamento anterior preservado",
                                 "renderizacao (default)");
        if (!renInit.ok) {
            driverLog("falha snd_pcm_hw_params renderizacao hr=0x%08lX", hr(renInit.status));
            return false;
        }
    }

    if (const Status g = cap.acquireService(); !succeeded(g)) {
        driverLog("falha ao obter o servico de leitura captura hr=0x%08lX", hr(g));
        return false;
    }
    if (const Status g = ren.acquireService(); !succeeded(g)) {
        driverLog("falha ao obter o servico de escrita renderizacao hr=0x%08lX", hr(g));
        return false;
    }
    // The render buffer size is required, since it becomes the engine block size. The capture size
    // is optional and is set to zero when the query fails.
    if (const Status b = ren.bufferFrames(s.renderBufferFrames); !succeeded(b)) {
        driverLog("falha snd_pcm_hw_params_get_buffer_size hr=0x%08lX", hr(b));
        return false;
    }
    const Status captureBufferStatus = cap.bufferFrames(s.captureBufferFrames);
    if (!succeeded(captureBufferStatus)) s.captureBufferFrames = 0;

    // The active spec uses the render rate, render buffer frames as the block size, and the render
    // channels capped at 2. For example, an 8-output interface still gives the engine 2 channels.
    // It is written under driverMutex.
    const ProcessSpec active{static_cast<double>(rf.sampleRate), static_cast<int32_t>(s.renderBufferFrames),
                             std::min<int32_t>(rf.channels, 2)};
    {
        std::lock_guard lock(s.driverMutex);
        s.activeSpec = active;
    }
    // A capture rate of zero is replaced by 48000 Hz for input selection and tone capture only.
    // The logged capture timings still use cf.sampleRate.
    const double captureRate = cf.sampleRate > 0 ? cf.sampleRate : 48000.0;
    s.inputSelection.reset(std::min<int32_t>(cf.channels, kMaxMeteredInputs), captureRate);
    // The stage output count is clamped to at least 1 and at most kMaxStageOutputs, so a 0-channel
    // render still reports one output.
    s.stageOutputCount.store(std::clamp<int32_t>(rf.channels, 1, kMaxStageOutputs), std::memory_order_relaxed);
    prepareStageMixer();
    s.toneCapture.setSampleRate(captureRate);
    driverLog("STAGE_PRO saidasDaInterface=%u entradasDaInterface=%u stagePro=%s", static_cast<unsigned>(rf.channels),
              static_cast<unsigned>(cf.channels), stageConfigurationOn() ? "LIGADO" : "desligado");

    const int32_t requestedInput = s.inputSelection.requestedChannel();
    const std::string selection = requestedInput < 0 ? "automatico" : "entrada " + std::to_string(requestedInput + 1);
    driverLog("INPUT_CHANNEL canaisDaInterface=%u canaisDoMotor=%d selecao=%s formatoCaptura=%s/%ubit",
              static_cast<unsigned>(cf.channels), active.numChannels, selection.c_str(), kindOf(cf),
              static_cast<unsigned>(cf.bitsPerSample()));

    // This only fails when the render format reports zero or negative channels, because
    // min(channels, 2) is then below 1. By then the active spec and the input state have already
    // been updated.
    if (active.numChannels < 1) {
        driverLog("numero de canais invalido (captura=%d renderizacao=%d)", cf.channels, rf.channels);
        return false;
    }

    {
        std::lock_guard lock(s.driverMutex);
        // The latency info is reset under driverMutex before either stream starts.
        s.latency = DriverLatencyInfo{};
    }
    if (s.exclusiveActive) finishExclusiveOpen();

    // Capture starts first. If render then fails to start, capture is stopped so that neither
    // stream is left running.
    if (const Status st = cap.start(); !succeeded(st)) {
        driverLog("falha snd_pcm_start captura hr=0x%08lX", hr(st));
        return false;
    }
    // The cushion is queued only in shared mode on a sound server, and before render starts, so
    // the silence is already in the buffer when playback begins.
    if (!s.exclusiveActive && ren.isSoundServer()) queueServerCushion(ren, s.renderBufferFrames);
    if (const Status st = ren.start(); !succeeded(st)) {
        driverLog("falha snd_pcm_start renderizacao hr=0x%08lX", hr(st));
        cap.stop();
        return false;
    }

    const double bufferMs = framesToMs(s.renderBufferFrames, active.sampleRate);
    driverLog("conectado: backend=ALSA_%s sr=%.0f canais=%d formato=%s(%dbit) bufferFrames=%u (%.2f ms) "
              "captureId=%s renderId=%s",
              s.exclusiveActive ? "EXCLUSIVE" : "SHARED", active.sampleRate, active.numChannels, kindOf(rf),
              static_cast<int>(rf.bitsPerSample()), s.renderBufferFrames, bufferMs, capture.endpointId.c_str(),
              render.endpointId.c_str());

    // The names are read again from a fresh snapshot, as the endpoint may have been renamed meanwhile.
    DeviceSnapshot names;
    // The status of this second listing is ignored. When an id is missing from it, the endpoint
    // resolved at the start supplies the name.
    host.enumerateDevices(names);
    const Endpoint* renderNow = names.find(Direction::Render, render.endpointId);
    const Endpoint* captureNow = names.find(Direction::Capture, capture.endpointId);
    std::string renderName = friendlyNameUtf8(renderNow != nullptr ? renderNow : render.endpoint);
    std::string captureName = friendlyNameUtf8(captureNow != nullptr ? captureNow : capture.endpoint);
    const char* mode = s.exclusiveActive ? "EXCLUSIVO" : "COMPARTILHADO";
    // Input plus output as the stream runs: on a sound server one capture
    // period and the one render period queued ahead (each buffer holds three);
    // elsewhere one render buffer each way.
    const bool server = !s.exclusiveActive && ren.isSoundServer();
    // Example on a sound server with 1440 capture and 1440 render frames: 480 + 480 = 960 frames.
    // Elsewhere a 256-frame render buffer gives 2 × 256 = 512.
    const uint32_t roundTrip = server ? s.captureBufferFrames / 3 + s.renderBufferFrames / 3 : 2 * s.renderBufferFrames;
    char sheet[kSheetBytes];
    // The tab-separated fields, in order, are: render name (the label when the name is empty),
    // stage outputs, capture name or label, capture channels, mode, rate, render buffer frames,
    // observed render period in ms, and round-trip frames. snprintf cuts anything past kSheetBytes
    // − 1 characters.
    std::snprintf(sheet, sizeof sheet, "%s\t%d\t%s\t%d\t%s\t%.0f\t%u\t%.1f\t%u",
                  renderName.empty() ? render.label.c_str() : renderName.c_str(),
                  s.stageOutputCount.load(std::memory_order_relaxed),
                  captureName.empty() ? capture.label.c_str() : captureName.c_str(), static_cast<int>(cf.channels),
                  mode, active.sampleRate, s.renderBufferFrames, s.observedRenderPeriodMs, roundTrip);
    driverLog("FICHA_INTERFACE saida=\"%s\" canaisSaida=%u entrada=\"%s\" canaisEntrada=%u modo=%s sr=%.0f periodo=%u "
              "fr (%.2f ms) formatoSaida=%s/%ubit formatoEntrada=%s/%ubit",
              renderName.c_str(), static_cast<unsigned>(rf.channels), captureName.c_str(),
              static_cast<unsigned>(cf.channels), s.exclusiveActive ? "ALSA_EXCLUSIVO" : "ALSA_COMPARTILHADO",
              active.sampleRate, s.renderBufferFrames, bufferMs, kindOf(rf), static_cast<unsigned>(rf.bitsPerSample()),
              kindOf(cf), static_cast<unsigned>(cf.bitsPerSample()));

    // The level meters are cleared before servicesReady is set, so the first readings after the
    // open start from zero.
    s.inputPeaks.fill(0.0f);
    s.outputPeaks.fill(0.0f);
    s.inputPeakChannels = 0;
    s.outputPeakChannels = 0;
    s.levelLogTick = 0;
    {
        std::lock_guard lock(s.driverMutex);
        s.deviceSheet = sheet;
    }

    driverLog("QUILLO ALSA NATIVE PERIOD POS-INIT captureBufferSize=%u(hr=0x%08lX, %.2fms) renderBufferSize=%u(%.2fms) "
              "sr=%.0f canais=%d (pacote real de captura aparece nas linhas XRUN_FIX a seguir)",
              s.captureBufferFrames, hr(captureBufferStatus), framesToMs(s.captureBufferFrames, cf.sampleRate),
              s.renderBufferFrames, bufferMs, active.sampleRate, active.numChannels);

    // servicesReady is set only after every step above has succeeded, including the sheet and
    // meter reset.
    s.servicesReady = true;
    // This requires three things at once: shared mode, at least one side opened at its minimum
    // period, and either client reporting a sound server. In all other cases the flag stays false.
    s.sharedLowLatencyOpen = !s.exclusiveActive && (capInit.lowLatency || renInit.lowLatency)
                             && (cap.isSoundServer() || ren.isSoundServer());
    // Exclusive opens end here, without the shared latency lines.
    if (s.exclusiveActive) return true;

    const auto latencyLine = [&](const char* side, Hns minimum, uint32_t frames, uint32_t rate, bool lowLatency) {
        const double minimumMs = minimum > 0 ? static_cast<double>(minimum) / 10000.0 : -1.0;
        const double actualMs = framesToMs(frames, rate);
        // The minimum counts as honoured when low latency took and the actual buffer time is at
        // most 1.5 times the minimum. For example, a 10 ms minimum accepts 14 ms but not 16 ms. A
        // zero minimum becomes −1 ms and is never honoured.
        const bool honoured = lowLatency && minimumMs > 0.0 && 1.5 * minimumMs >= actualMs;
        driverLog("LATENCY_CONFIG lado=%s requestedFrames=%d requestedPeriodMs=%.2f minPeriodRequestedMs=%.2f "
                  "actualBufferFrames=%u actualPeriodMs=%.2f sampleRate=%.0f mode=ALSA_SHARED fallbackUsed=%s "
                  "minPeriodHonored=%s",
                  side, s.requestedSpec.maxBlockSize, framesToMs(s.requestedSpec.maxBlockSize, rate), minimumMs,
                  frames, actualMs, static_cast<double>(rate), lowLatency ? "nao" : "sim", honoured ? "sim" : "nao");
    };
    // Each side is logged with its own minimum, buffer size, rate and low-latency result. In
    // shared mode with server fallback, both minimums are zero here.
    latencyLine("CAPTURE", capUseMin, s.captureBufferFrames, cf.sampleRate, capInit.lowLatency);
    latencyLine("RENDER", renUseMin, s.renderBufferFrames, rf.sampleRate, renInit.lowLatency);
    return true;
}

}  // namespace quillo::dsp::platform
