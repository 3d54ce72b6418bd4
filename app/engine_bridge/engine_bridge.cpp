/*
 * Implements the bridge by turning each operation into one call of an engine export, fetched from
 * the EngineApi table at the moment of use. Almost every method first goes through
 * checkedHandle(), which throws once dispose() has run; the few that take no handle skip that
 * check and keep working afterwards. Strings go out as UTF-8 byte arrays that live until the call
 * returns, and texts that come back are copied and freed through takeEngineText. Parameter setters
 * all pass through enqueue(), whose result tells whether the engine's message ring accepted the
 * value, and a few calls record what was sent so that screens can read it back or repeated calls
 * can be skipped.
 */
#include "engine_bridge/engine_bridge.h"

#include "engine_bridge/engine_text_parsers.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillo::app {

using E = EngineExport;

namespace {

// A NUL-terminated UTF-8 copy that lives until the call returns.
QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

}  // namespace

std::unique_ptr<QuilloEngineBridge> QuilloEngineBridge::create(std::shared_ptr<EngineApi> api)
{
    // The first get<> call loads the library if it is not loaded yet, so a load failure shows up
    // here as EngineLibraryError before any handle exists.
    QuilloEngine* handle = api->get<E::quillo_engine_create>()();
    if (handle == nullptr) throw QuilloEngineStateError("Falha ao criar o Core DSP nativo (handle nulo).");
    // Uses plain new instead of std::make_unique because the constructor is private and
    // make_unique cannot reach it.
    return std::unique_ptr<QuilloEngineBridge>(new QuilloEngineBridge(std::move(api), handle));
}

QuilloEngineBridge::QuilloEngineBridge(std::shared_ptr<EngineApi> api, QuilloEngine* handle)
    : m_api(std::move(api)), m_handle(handle)
{
}

void QuilloEngineBridge::dispose()
{
    // The flags change only after destroy returns: if that call throws, the bridge stays live and
    // a later dispose() tries again.
    if (m_disposed) return;
    m_api->get<E::quillo_engine_destroy>()(m_handle);
    m_disposed = true;
    m_prepared = false;
    m_audioRunning = false;
}

QuilloEngine* QuilloEngineBridge::checkedHandle() const
{
    if (m_disposed) throw QuilloEngineStateError("QuilloEngineBridge já foi descartado (dispose()).");
    return m_handle;
}

std::optional<QuilloNodeState> QuilloEngineBridge::lastNodeState(QuilloNodeId node) const
{
    const auto it = m_lastNodeStates.find(node);
    if (it == m_lastNodeStates.end()) return std::nullopt;
    return it->second;
}

// Copies an engine text and releases it, also when the copy throws. Null is empty.
QString QuilloEngineBridge::takeEngineText(char* text)
{
    // Returns before fetching the free function, so a null text causes no table lookup.
    if (text == nullptr) return {};
    auto release = m_api->get<E::quillo_engine_free_string>();
    struct Release {
        decltype(release) fn;
        const char* text;
        // The guard is built only after the free function has been found, and its destructor runs
        // once fromUtf8 has finished copying.
        ~Release() { fn(text); }
    } guard{release, text};
    return QString::fromUtf8(text);
}

bool QuilloEngineBridge::isDryWetCaptureComplete()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_is_dry_wet_capture_complete>()(h);
}

bool QuilloEngineBridge::writeDryWetCapture(const QString& dryPath, const QString& wetPath)
{
    QuilloEngine* h = checkedHandle();
    const QByteArray dry = utf8(dryPath);
    const QByteArray wet = utf8(wetPath);
    return m_api->get<E::quillo_engine_write_dry_wet_capture>()(h, dry.constData(), wet.constData());
}

// --- Life cycle and backend -------------------------------------------------

void QuilloEngineBridge::prepare()
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_prepare>()(h, 48000.0, 256, 2);
    // Set only after the engine call returns, so a throw leaves isPrepared() false.
    m_prepared = true;
}

bool QuilloEngineBridge::startAudio()
{
    QuilloEngine* h = checkedHandle();
    const bool started = m_api->get<E::quillo_engine_start_audio>()(h);
    // Both flags are set before either signal fires, so a slot connected to audioStarted or
    // audioStartFailed already reads the new audioRunning() and lastStartFailed().
    m_lastStartFailed = !started;
    m_audioRunning = started;
    if (started) emit audioStarted();
    else emit audioStartFailed();
    return started;
}

void QuilloEngineBridge::stopAudio()
{
    QuilloEngine* h = checkedHandle();
    // Cleared before the engine call, so audioRunning() reads false even if the stop throws.
    m_audioRunning = false;
    m_api->get<E::quillo_engine_stop_audio>()(h);
}

void QuilloEngineBridge::setAudioBackend(bool asio, int buffer, const QString& driver, bool fastWasapi)
{
    QuilloEngine* h = checkedHandle();
    // asio takes precedence over fastWasapi: (true, any) gives 1, (false, true) gives 2, and
    // (false, false) gives 0.
    const int32_t backend = asio ? 1 : (fastWasapi ? 2 : 0);
    const QByteArray name = utf8(driver);
    m_api->get<E::quillo_engine_set_audio_backend>()(h, backend, name.constData(), buffer);
}

// --- Parameter messages -----------------------------------------------------

bool QuilloEngineBridge::enqueue(int32_t node, int32_t param, double value)
{
    QuilloEngine* h = checkedHandle();
    // The value is narrowed to float, and only a return of 0 from the export counts as queued.
    return m_api->get<E::quillo_engine_enqueue_parameter>()(h, node, param, static_cast<float>(value)) == 0;
}

bool QuilloEngineBridge::enqueueParameter(QuilloNodeId node, int param, double value)
{
    return enqueue(static_cast<int32_t>(node), param, value);
}

bool QuilloEngineBridge::setMasterBypass(bool on)
{
    // The stored bypass changes only when the ring accepted the message, so masterBypass() follows
    // what the engine was sent; a refused request keeps the old value.
    const bool queued = enqueue(10, 1, on ? 1.0 : 0.0);
    if (queued) m_masterBypass = on;
    return queued;
}

bool QuilloEngineBridge::setInputTrimDb(double db) { return enqueue(10, 2, db); }

// std::clamp keeps a NaN; the engine ignores non-finite values.
bool QuilloEngineBridge::setVolumePedal(double value) { return enqueue(10, 7, std::clamp(value, 0.0, 1.0)); }

bool QuilloEngineBridge::setGuitar(int model, bool piezoFx, int position, double tone, double volume)
{
    // Checked once up front so that a disposed bridge throws before any of the five messages goes
    // out.
    checkedHandle();
    // All five are sent even when one is refused.
    bool all = enqueue(10, 8, piezoFx ? 1.0 : 0.0);
    // The enqueue call sits to the left of && so short-circuiting never skips it; all becomes
    // false at the first refusal and stays false.
    all = enqueue(10, 4, position) && all;
    all = enqueue(10, 5, volume) && all;
    all = enqueue(10, 6, tone) && all;
    all = enqueue(10, 3, model) && all;
    return all;
}

bool QuilloEngineBridge::morphEvent(int param, double value) { return enqueue(11, param, value); }
bool QuilloEngineBridge::rack80Param(int param, double value) { return enqueue(12, param, value); }
bool QuilloEngineBridge::wahParam(int param, double value) { return enqueue(13, param, value); }
bool QuilloEngineBridge::phaserParam(int param, double value) { return enqueue(14, param, value); }
bool QuilloEngineBridge::violaoParam(int param, double value) { return enqueue(15, param, value); }
// The mix is clamped to 0..1 in the same way as the volume pedal; for example, 1.4 is sent as 1.0.
bool QuilloEngineBridge::violaoIrMix(double mix) { return enqueue(16, 0, std::clamp(mix, 0.0, 1.0)); }

// --- States, order and level ------------------------------------------------

void QuilloEngineBridge::setNodeState(QuilloNodeId node, QuilloNodeState state)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_set_node_state>()(h, static_cast<int32_t>(node), static_cast<int32_t>(state));
    // Recorded only after the engine call returns, so a throw leaves the previous entry in place.
    m_lastNodeStates[node] = state;
}

void QuilloEngineBridge::setSlotEnabled(int32_t slot, bool on)
{
    QuilloEngine* h = checkedHandle();
    // Enabling sends state 0 and disabling sends state 2; these slot states are not recorded in
    // m_lastNodeStates.
    m_api->get<E::quillo_engine_set_node_state>()(h, slot, on ? 0 : 2);
}

void QuilloEngineBridge::rack80SetEnabled(bool on) { setSlotEnabled(10, on); }
void QuilloEngineBridge::wahSetEnabled(bool on) { setSlotEnabled(11, on); }
void QuilloEngineBridge::phaserSetEnabled(bool on) { setSlotEnabled(12, on); }
void QuilloEngineBridge::violaoSetEnabled(bool on) { setSlotEnabled(13, on); }
void QuilloEngineBridge::violaoIrSetEnabled(bool on) { setSlotEnabled(14, on); }

void QuilloEngineBridge::rack80MuteQuilloFx(bool on)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_rack80_mute_quillo_fx>()(h, on ? 1 : 0);
}

void QuilloEngineBridge::setChainOrder(std::span<const int32_t> order)
{
    QuilloEngine* h = checkedHandle();
    // An order equal to the last one sent returns without an engine call; for example, sending
    // {0,1,2,3,4,5,6,8,7,9} to a new bridge does nothing, because that is the starting value of
    // m_lastChainOrder.
    if (std::equal(order.begin(), order.end(), m_lastChainOrder.begin(), m_lastChainOrder.end())) return;
    m_lastChainOrder.assign(order.begin(), order.end());
    // The engine receives a contiguous copy, with its length passed as int32_t.
    const std::vector<int32_t> entries(order.begin(), order.end());
    m_api->get<E::quillo_engine_set_chain_order>()(h, entries.data(), static_cast<int32_t>(entries.size()));
}

void QuilloEngineBridge::setPresetLevelMatchingDb(double db)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_set_preset_level_matching_db>()(h, static_cast<float>(db));
}

// --- Models and impulse responses -------------------------------------------

void QuilloEngineBridge::selectNamModel(QuilloNamModelId model)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_select_nam_model>()(h, static_cast<int32_t>(model));
}

bool QuilloEngineBridge::selectNamFile(const QString& path, bool includesCabinet)
{
    QuilloEngine* h = checkedHandle();
    // The export is optional: without it the method returns false and sends nothing; with it, the
    // method returns true whatever the engine did with the file.
    const auto fn = m_api->find<E::quillo_engine_select_nam_file>();
    if (fn == nullptr) return false;
    const QByteArray p = utf8(path);
    fn(h, p.constData(), includesCabinet);
    return true;
}

bool QuilloEngineBridge::reloadNamModelIfPending()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_reload_nam_model_if_pending>()(h);
}

bool QuilloEngineBridge::namUserModelFailed()
{
    QuilloEngine* h = checkedHandle();
    const auto fn = m_api->find<E::quillo_engine_nam_user_model_failed>();
    // A library without this export reads as no failure.
    return fn != nullptr && fn(h);
}

bool QuilloEngineBridge::currentModelBypassesCabinet()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_current_model_bypasses_cabinet>()(h);
}

void QuilloEngineBridge::selectDriveModel(int32_t engineModelNumber)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_select_drive_model>()(h, engineModelNumber);
}

bool QuilloEngineBridge::loadCabinetIrUtf8(const QString& path)
{
    QuilloEngine* h = checkedHandle();
    const auto fn = m_api->find<E::quillo_engine_load_cabinet_ir_utf8>();
    // Falls back to the other export when this optional one is missing; the fallback checks the
    // handle again and encodes the path the same way.
    if (fn == nullptr) return loadCabinetIr(path);
    const QByteArray p = utf8(path);
    return fn(h, p.constData());
}

bool QuilloEngineBridge::loadCabinetIr(const QString& path)
{
    QuilloEngine* h = checkedHandle();
    const QByteArray p = utf8(path);  // file names are UTF-8 byte paths here
    return m_api->get<E::quillo_engine_load_cabinet_ir>()(h, p.constData());
}

bool QuilloEngineBridge::loadAcousticIr(const QString& path)
{
    QuilloEngine* h = checkedHandle();
    // The same path as the last successful load returns true with no engine call. m_acousticIrPath
    // starts as nullopt, so the first call always loads; it is set only on success, so a failed
    // path is tried again the next time.
    if (m_acousticIrPath == path) return true;
    const QByteArray p = utf8(path);
    const bool loaded = m_api->get<E::quillo_engine_load_acoustic_ir_utf8>()(h, p.constData());
    if (loaded) m_acousticIrPath = path;
    return loaded;
}

// --- Devices and backend ----------------------------------------------------

QList<QuilloAudioDevice> QuilloEngineBridge::listCaptureDevices()
{
    QuilloEngine* h = checkedHandle();
    // The text is parsed only after takeEngineText has copied and released it; a null answer
    // reaches the parser as an empty string.
    return parseDeviceList(takeEngineText(m_api->get<E::quillo_engine_list_capture_devices>()(h)));
}

QList<QuilloAudioDevice> QuilloEngineBridge::listRenderDevices()
{
    QuilloEngine* h = checkedHandle();
    return parseDeviceList(takeEngineText(m_api->get<E::quillo_engine_list_render_devices>()(h)));
}

QString QuilloEngineBridge::windowsDefaultDeviceSentinel()
{
    // A static text of the library: never released.
    const char* text = m_api->get<E::quillo_engine_windows_default_device_sentinel>()();
    // Needs no handle, so this still answers after dispose().
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

void QuilloEngineBridge::setPreferredCaptureDeviceId(const QString& id)
{
    QuilloEngine* h = checkedHandle();
    const QByteArray text = utf8(id);
    m_api->get<E::quillo_engine_set_preferred_capture_device_id>()(h, text.constData());
}

void QuilloEngineBridge::setPreferredRenderDeviceId(const QString& id)
{
    QuilloEngine* h = checkedHandle();
    const QByteArray text = utf8(id);
    m_api->get<E::quillo_engine_set_preferred_render_device_id>()(h, text.constData());
}

void QuilloEngineBridge::setUsbDeviceIds(int inputDeviceId, int outputDeviceId)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_set_usb_device_ids>()(h, outputDeviceId, inputDeviceId);  // output first
}

void QuilloEngineBridge::setInputChannel(int channel)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_set_input_channel>()(h, channel);
}

int QuilloEngineBridge::activeInputChannel()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_get_active_input_channel>()(h);
}

int QuilloEngineBridge::inputChannelCount()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_get_input_channel_count>()(h);
}

int QuilloEngineBridge::audioConnectionCount()
{
    QuilloEngine* h = checkedHandle();
    const auto fn = m_api->find<E::quillo_engine_get_audio_connection_count>();
    // Returns 0 when the optional export is missing, which callers cannot tell apart from a
    // stopped stream.
    return fn != nullptr ? fn(h) : 0;
}

int QuilloEngineBridge::audioStallMs()
{
    QuilloEngine* h = checkedHandle();
    const auto fn = m_api->find<E::quillo_engine_get_audio_stall_ms>();
    return fn != nullptr ? fn(h) : 0;
}

bool QuilloEngineBridge::asioCompiled()
{
    // Only an exact 1 counts as compiled in; no handle is needed.
    return m_api->get<E::quillo_engine_asio_compiled>()() == 1;
}

std::optional<QuilloAsioInfo> QuilloEngineBridge::asioInfo()
{
    QuilloEngine* h = checkedHandle();
    char* text = m_api->get<E::quillo_engine_asio_info>()(h);
    // A null text means there is no information (nullopt), whereas takeEngineText alone would turn
    // null into an empty string.
    if (text == nullptr) return std::nullopt;
    return parseAsioInfo(takeEngineText(text));
}

void QuilloEngineBridge::openAsioPanel()
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_asio_open_panel>()(h);
}

QStringList QuilloEngineBridge::listAsioDrivers()
{
    return parseAsioDriverList(takeEngineText(m_api->get<E::quillo_engine_list_asio_drivers>()()));
}

// --- Readings ---------------------------------------------------------------

double QuilloEngineBridge::morphPosition()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_morph_position>()(h);
}

double QuilloEngineBridge::takeInputPeakHold()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_take_input_peak_hold>()(h);
}

double QuilloEngineBridge::takeOutputPeakHold()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_take_output_peak_hold>()(h);
}

double QuilloEngineBridge::violaoAgcGainDb()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_violao_agc_gain_db>()(h);
}

double QuilloEngineBridge::violaoMicPosition()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_violao_mic_position>()(h);
}

double QuilloEngineBridge::stageReturnPeak()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_stage_return_peak>()(h);
}

int64_t QuilloEngineBridge::stageClickBeatCount()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_stage_click_beat_count>()(h);
}

int QuilloEngineBridge::stageClickBeatInBar()
{
    QuilloEngine* h = checkedHandle();
    return m_api->get<E::quillo_engine_stage_click_beat_in_bar>()(h);
}

QList<double> QuilloEngineBridge::readInputLevels()
{
    QuilloEngine* h = checkedHandle();
    constexpr int32_t kCapacity = 64;
    std::vector<float> levels(kCapacity);
    // The count is capped at the buffer's 64 entries: an answer of 70 reads 64 values, and a
    // negative answer makes the loop run zero times and returns an empty list.
    const int32_t n = std::min(m_api->get<E::quillo_engine_read_input_levels>()(h, levels.data(), kCapacity), kCapacity);
    QList<double> out;
    for (int32_t i = 0; i < n; ++i) out.append(levels[static_cast<std::size_t>(i)]);
    return out;
}

QuilloStageMeters QuilloEngineBridge::readStageMeters()
{
    QuilloEngine* h = checkedHandle();
    constexpr int32_t kCapacity = 32;
    std::vector<float> levels(kCapacity);
    std::vector<float> clips(kCapacity);
    // Uses the same cap as readInputLevels, here 32 entries for both levels and clips.
    const int32_t n = std::min(
        m_api->get<E::quillo_engine_stage_read_meters>()(h, levels.data(), clips.data(), kCapacity), kCapacity);
    QuilloStageMeters meters;
    for (int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        meters.levels.append(levels[k]);
        meters.clips.append(clips[k] >= 0.5f);  // false for NaN
    }
    return meters;
}

QuilloTunerSnapshot QuilloEngineBridge::tunerSnapshot()
{
    QuilloEngine* h = checkedHandle();
    const TunerSnapshot s = m_api->get<E::quillo_engine_tuner_snapshot>()(h);
    unsigned char validByte = 0;
    // Copies the raw byte instead of reading s.valid as a bool, so a byte the library wrote as
    // something other than 0 or 1 is still read through a plain unsigned char.
    std::memcpy(&validByte, &s.valid, 1);  // any non-zero byte is true
    return {s.hz, s.cents, s.note, s.octave, validByte != 0};
}

void QuilloEngineBridge::setTunerModeEnabled(bool on)
{
    QuilloEngine* h = checkedHandle();
    m_api->get<E::quillo_engine_set_tuner_mode_enabled>()(h, on);
}

// --- Stage outputs and diagnostics ------------------------------------------

void QuilloEngineBridge::setStageConfig(std::span<const float> values)
{
    QuilloEngine* h = checkedHandle();
    // Copied into a vector and passed with its length as int32_t, as in setChainOrder.
    const std::vector<float> block(values.begin(), values.end());
    m_api->get<E::quillo_engine_stage_set_config>()(h, block.data(), static_cast<int32_t>(block.size()));
}

std::optional<QuilloStageInfo> QuilloEngineBridge::stageInfo()
{
    QuilloEngine* h = checkedHandle();
    char* text = m_api->get<E::quillo_engine_stage_info>()(h);
    // A null answer from the engine means there is no stage info; a non-null text is copied, freed
    // and then parsed.
    if (text == nullptr) return std::nullopt;
    return parseStageInfo(takeEngineText(text));
}

QString QuilloEngineBridge::diagnosticLogPath()
{
    // No handle is taken, so the path is still available after dispose(); a null answer comes back
    // as an empty QString.
    return takeEngineText(m_api->get<E::quillo_engine_diagnostic_log_path>()());
}

void QuilloEngineBridge::logNote(const QString& text)
{
    // The note is sent without a handle, and its UTF-8 bytes live until the call returns.
    const QByteArray note = utf8(text);
    m_api->get<E::quillo_engine_log_note>()(note.constData());
}

}  // namespace quillo::app
