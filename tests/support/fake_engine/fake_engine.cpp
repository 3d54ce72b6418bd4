// A stand-in for libquillo_engine.so with the same exports: it records every
// call as one line, "quillo_engine_enqueue_parameter(9,3,0.25)", and answers
// what the test scripted. Built twice, once without the optional exports
// (FAKE_ENGINE_WITHOUT_OPTIONAL).
//
// Test controls (fake_engine_*): reset, the call log, a key/value script, and
// counters of released strings and of live tone-match results.
#include <quillo_engine.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Gives each exported function C linkage and default visibility, so its unmangled name is exported
// from the shared library whatever visibility the build defaults to.
#define FAKE_API extern "C" __attribute__((visibility("default")))

// Each engine object holds a serial; after each reset, engines are numbered upward from 1.
struct QuilloEngine {
    int serial;
};
// Every result made by quillo_tm_analyze carries serial 1.
struct ToneMatchResult {
    int serial;
};

namespace {

// All recorded and scripted state lives in one object reached through state(), so
// fake_engine_reset can return everything to its start.
struct State {
    // One formatted line per recorded call, in call order.
    std::vector<std::string> calls;
    // Scripted answers by key; a missing key selects each function's default.
    std::map<std::string, std::string> script;
    int enqueueCalls = 0;
    // These two counters are atomic and are changed without taking the call mutex.
    std::atomic<int> freedStrings{0};
    std::atomic<int> liveResults{0};
    int engines = 0;
    int capturePolls = 0;
    // Backs the pointer that fake_engine_calls returns.
    std::string joined;
};

State& state()
{
    // Built on first use, whichever export runs first.
    static State s;
    return s;
}

// The analyses may run on several workers at once.
std::mutex& callMutex()
{
    static std::mutex m;
    return m;
}

// The shortest text that reads back to the same value; a value that is exactly
// a float (most arguments are) is written as that float, so 0.7f reads "0.7".
std::string num(double v)
{
    // NaN is handled first because it never equals itself, and it is always written as "nan".
    if (std::isnan(v)) return "nan";
    char text[64];
    const auto asFloat = static_cast<float>(v);
    // Example: 0.7f passed as a double survives the round trip through float, so the float is
    // printed, giving "0.7"; a double such as 0.1, which float cannot hold exactly, is printed as
    // a double. Small integers and bools convert exactly, so 256 reads "256" and true reads "1".
    const auto end = static_cast<double>(asFloat) == v ? std::to_chars(text, text + sizeof text, asFloat).ptr
                                                        : std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

template <typename... Args>
void record(const char* name, const Args&... args)
{
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ","), line += args, first = false), ...);
    line += ')';
    // The line is built without the lock; only the push happens under the mutex.
    std::lock_guard lock(callMutex());
    state().calls.push_back(line);
}

// Quotes tell an empty text apart from a null pointer, which is written bare as null.
std::string str(const char* text) { return text == nullptr ? "null" : "\"" + std::string(text) + "\""; }

bool has(const std::string& key) { return state().script.count(key) != 0; }
std::string value(const std::string& key, const std::string& fallback = "")
{
    auto it = state().script.find(key);
    return it == state().script.end() ? fallback : it->second;
}
double real(const std::string& key, double fallback = 0.0)
{
    // A scripted value that strtod cannot parse reads as 0.
    return has(key) ? std::strtod(value(key).c_str(), nullptr) : fallback;
}

std::vector<double> reals(const std::string& key)
{
    std::vector<double> out;
    std::stringstream in(value(key));
    // Example: "2,5" gives {2, 5}; an unscripted key gives an empty vector.
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
}

// A heap text the bridge must release with quillo_engine_free_string; null when not scripted.
char* scriptedText(const std::string& key)
{
    if (!has(key)) return nullptr;
    // strdup allocates with malloc, matching the free in quillo_engine_free_string.
    return strdup(value(key).c_str());
}

template <typename T>
std::string list(const T* values, int32_t count)
{
    if (values == nullptr) return "null";
    std::string out = "[";
    // Elements are joined with | so they do not mix with the commas between arguments: slots
    // {2,0,1} with count 3 read "[2|0|1]", and a count of zero or less gives "[]".
    for (int32_t i = 0; i < count; ++i) out += (i ? "|" : "") + num(values[i]);
    return out + "]";
}

}  // namespace

// --- Test controls ----------------------------------------------------------

FAKE_API void fake_engine_reset()
{
    State& s = state();
    // The script is cleared too, so every function returns to its default, and engine serials
    // start again from 1.
    std::lock_guard lock(callMutex());
    s.calls.clear();
    s.script.clear();
    s.enqueueCalls = 0;
    s.freedStrings = 0;
    s.liveResults = 0;
    s.engines = 0;
    s.capturePolls = 0;
}

FAKE_API const char* fake_engine_calls()
{
    State& s = state();
    std::lock_guard lock(callMutex());
    // joined is rebuilt on each call, so the returned pointer holds until the next call; each
    // line, the last one included, ends in a newline.
    s.joined.clear();
    for (const auto& line : s.calls) s.joined += line + "\n";
    return s.joined.c_str();
}

FAKE_API void fake_engine_script(const char* key, const char* text)
{
    // Scripting the same key again replaces the earlier value; neither argument may be null, since
    // both become std::string.
    state().script[key] = text;
}

FAKE_API int fake_engine_freed_strings() { return state().freedStrings; }
FAKE_API int fake_engine_live_results() { return state().liveResults; }

// --- Life cycle -------------------------------------------------------------

FAKE_API QuilloEngine* quillo_engine_create()
{
    // The call is logged even when creation is scripted to fail.
    record("quillo_engine_create");
    // Only the presence of create_null matters; its value is not read.
    if (has("create_null")) return nullptr;
    return new QuilloEngine{++state().engines};
}

FAKE_API void quillo_engine_destroy(QuilloEngine* e)
{
    record("quillo_engine_destroy");
    delete e;
}

FAKE_API void quillo_engine_prepare(QuilloEngine*, double rate, int32_t block, int32_t channels)
{
    record("quillo_engine_prepare", num(rate), num(block), num(channels));
}

FAKE_API bool quillo_engine_start_audio(QuilloEngine*)
{
    record("quillo_engine_start_audio");
    // Succeeds unless start_audio is scripted to something other than "1".
    return value("start_audio", "1") == "1";
}

FAKE_API void quillo_engine_stop_audio(QuilloEngine*) { record("quillo_engine_stop_audio"); }

FAKE_API void quillo_engine_process(QuilloEngine*, float**, int32_t, int32_t) { record("quillo_engine_process"); }

// --- Control ----------------------------------------------------------------

// "enqueue_refuse" lists the 1-based enqueue calls that find the ring full.
FAKE_API int32_t quillo_engine_enqueue_parameter(QuilloEngine*, int32_t node, int32_t param, float v)
{
    record("quillo_engine_enqueue_parameter", num(node), num(param), num(v));
    // Example: enqueue_refuse "2,5" makes the second and fifth calls since the last reset return
    // -1 and every other call 0; the count runs across all engines.
    const int call = ++state().enqueueCalls;
    for (double refused : reals("enqueue_refuse"))
        if (static_cast<int>(refused) == call) return -1;
    return 0;
}

FAKE_API void quillo_engine_set_preset_level_matching_db(QuilloEngine*, float db)
{
    record("quillo_engine_set_preset_level_matching_db", num(db));
}

FAKE_API void quillo_engine_set_node_state(QuilloEngine*, int32_t slot, int32_t s)
{
    record("quillo_engine_set_node_state", num(slot), num(s));
}

FAKE_API void quillo_engine_rack80_mute_quillo_fx(QuilloEngine*, int32_t on)
{
    record("quillo_engine_rack80_mute_quillo_fx", num(on));
}

FAKE_API void quillo_engine_set_chain_order(QuilloEngine*, const int32_t* slots, int32_t count)
{
    record("quillo_engine_set_chain_order", list(slots, count), num(count));
}

FAKE_API float quillo_engine_morph_position(QuilloEngine*)
{
    record("quillo_engine_morph_position");
    // Unscripted, the position is 0.
    return static_cast<float>(real("morph_position"));
}

FAKE_API void quillo_engine_set_tuner_mode_enabled(QuilloEngine*, bool on)
{
    record("quillo_engine_set_tuner_mode_enabled", num(on));
}

FAKE_API void quillo_engine_select_drive_model(QuilloEngine*, int32_t model)
{
    record("quillo_engine_select_drive_model", num(model));
}

FAKE_API void quillo_engine_select_nam_model(QuilloEngine*, int32_t id)
{
    record("quillo_engine_select_nam_model", num(id));
}

FAKE_API bool quillo_engine_reload_nam_model_if_pending(QuilloEngine*)
{
    record("quillo_engine_reload_nam_model_if_pending");
    // Boolean answers compare the scripted text with "1" exactly, so "true" reads as false.
    return value("reload_nam", "0") == "1";
}

FAKE_API bool quillo_engine_current_model_bypasses_cabinet(QuilloEngine*)
{
    record("quillo_engine_current_model_bypasses_cabinet");
    return value("bypasses_cabinet", "0") == "1";
}

FAKE_API void quillo_engine_set_nam_model_dir(QuilloEngine*, const char* dir)
{
    record("quillo_engine_set_nam_model_dir", str(dir));
}

FAKE_API bool quillo_engine_load_cabinet_ir(QuilloEngine*, const char* path)
{
    record("quillo_engine_load_cabinet_ir", str(path));
    return value("load_cabinet", "1") == "1";
}

FAKE_API bool quillo_engine_load_acoustic_ir_utf8(QuilloEngine*, const char* path)
{
    record("quillo_engine_load_acoustic_ir_utf8", str(path));
    return value("load_acoustic", "1") == "1";
}

#ifndef FAKE_ENGINE_WITHOUT_OPTIONAL
// This function and the four after it are left out of the build when FAKE_ENGINE_WITHOUT_OPTIONAL
// is defined.
FAKE_API void quillo_engine_select_nam_file(QuilloEngine*, const char* path, bool bypassesCabinet)
{
    record("quillo_engine_select_nam_file", str(path), num(bypassesCabinet));
}

FAKE_API int32_t quillo_engine_get_audio_connection_count(QuilloEngine*)
{
    record("quillo_engine_get_audio_connection_count");
    // Scripted numbers are read as doubles and truncated, so "2.9" returns 2.
    return static_cast<int32_t>(real("connections"));
}

FAKE_API int32_t quillo_engine_get_audio_stall_ms(QuilloEngine*)
{
    record("quillo_engine_get_audio_stall_ms");
    return static_cast<int32_t>(real("stall_ms"));
}

FAKE_API bool quillo_engine_nam_user_model_failed(QuilloEngine*)
{
    record("quillo_engine_nam_user_model_failed");
    return value("user_model_failed", "0") == "1";
}

FAKE_API bool quillo_engine_load_cabinet_ir_utf8(QuilloEngine*, const char* path)
{
    record("quillo_engine_load_cabinet_ir_utf8", str(path));
    // Shares the load_cabinet key with quillo_engine_load_cabinet_ir, so one script answers both.
    return value("load_cabinet", "1") == "1";
}
#endif

// --- Devices ----------------------------------------------------------------

FAKE_API void quillo_engine_free_string(const char* text)
{
    // A null text is neither counted nor freed; frees are counted but never written to the call
    // log.
    if (text == nullptr) return;
    ++state().freedStrings;
    std::free(const_cast<char*>(text));
}

FAKE_API char* quillo_engine_list_capture_devices(QuilloEngine*)
{
    record("quillo_engine_list_capture_devices");
    // Returns null unless capture_devices is scripted; a non-null result is a fresh copy on each
    // call and must go back through quillo_engine_free_string to be counted.
    return scriptedText("capture_devices");
}

FAKE_API char* quillo_engine_list_render_devices(QuilloEngine*)
{
    record("quillo_engine_list_render_devices");
    return scriptedText("render_devices");
}

FAKE_API const char* quillo_engine_windows_default_device_sentinel()
{
    record("quillo_engine_windows_default_device_sentinel");
    // A fixed literal, not a heap text, so it must not be passed to quillo_engine_free_string.
    return "__QUILLO_WINDOWS_DEFAULT__";
}

FAKE_API void quillo_engine_set_preferred_capture_device_id(QuilloEngine*, const char* id)
{
    record("quillo_engine_set_preferred_capture_device_id", str(id));
}

FAKE_API void quillo_engine_set_preferred_render_device_id(QuilloEngine*, const char* id)
{
    record("quillo_engine_set_preferred_render_device_id", str(id));
}

FAKE_API void quillo_engine_set_preferred_windows_audio_device_name(QuilloEngine*, const char* name)
{
    record("quillo_engine_set_preferred_windows_audio_device_name", str(name));
}

FAKE_API void quillo_engine_set_force_default_render_device(QuilloEngine*, bool force)
{
    record("quillo_engine_set_force_default_render_device", num(force));
}

FAKE_API void quillo_engine_set_usb_device_ids(QuilloEngine*, int32_t first, int32_t second)
{
    record("quillo_engine_set_usb_device_ids", num(first), num(second));
}

FAKE_API void quillo_engine_set_audio_backend(QuilloEngine*, int32_t backend, const char* name, int32_t buffer)
{
    record("quillo_engine_set_audio_backend", num(backend), str(name), num(buffer));
}

FAKE_API void quillo_engine_set_input_channel(QuilloEngine*, int32_t channel)
{
    record("quillo_engine_set_input_channel", num(channel));
}

FAKE_API int32_t quillo_engine_get_active_input_channel(QuilloEngine*)
{
    record("quillo_engine_get_active_input_channel");
    // Unscripted, the active input reads -1, unlike most readings here, which default to 0.
    return static_cast<int32_t>(real("active_input", -1));
}

FAKE_API int32_t quillo_engine_get_input_channel_count(QuilloEngine*)
{
    record("quillo_engine_get_input_channel_count");
    return static_cast<int32_t>(real("input_channels"));
}

FAKE_API int32_t quillo_engine_get_output_channel_count(QuilloEngine*)
{
    record("quillo_engine_get_output_channel_count");
    // Always 0; no key scripts this count.
    return 0;
}

FAKE_API int32_t quillo_engine_asio_compiled()
{
    record("quillo_engine_asio_compiled");
    return static_cast<int32_t>(real("asio_compiled"));
}

FAKE_API char* quillo_engine_asio_info(QuilloEngine*)
{
    record("quillo_engine_asio_info");
    return scriptedText("asio_info");
}

FAKE_API void quillo_engine_asio_open_panel(QuilloEngine*) { record("quillo_engine_asio_open_panel"); }

FAKE_API char* quillo_engine_list_asio_drivers()
{
    record("quillo_engine_list_asio_drivers");
    return scriptedText("asio_drivers");
}

// --- Readings ---------------------------------------------------------------

FAKE_API int32_t quillo_engine_read_input_levels(QuilloEngine*, float* levels, int32_t count)
{
    record("quillo_engine_read_input_levels", num(count));
    const auto values = reals("input_levels");
    int32_t n = 0;
    // Writes at most count levels and returns how many: input_levels "0.5,0.25,1" with count 2
    // fills two and returns 2; unscripted, nothing is written and 0 is returned.
    for (; n < count && n < static_cast<int32_t>(values.size()); ++n) levels[n] = static_cast<float>(values[n]);
    return n;
}

FAKE_API float quillo_engine_take_input_peak_hold(QuilloEngine*)
{
    record("quillo_engine_take_input_peak_hold");
    return static_cast<float>(real("input_peak"));
}

FAKE_API float quillo_engine_take_output_peak_hold(QuilloEngine*)
{
    record("quillo_engine_take_output_peak_hold");
    return static_cast<float>(real("output_peak"));
}

FAKE_API AudioDiagSnapshot quillo_engine_audio_diag_snapshot(QuilloEngine*)
{
    record("quillo_engine_audio_diag_snapshot");
    // The diagnostic and latency snapshots are always value-initialised, whatever is scripted.
    return AudioDiagSnapshot{};
}

FAKE_API LatencySnapshot quillo_engine_latency_snapshot(QuilloEngine*)
{
    record("quillo_engine_latency_snapshot");
    return LatencySnapshot{};
}

// "tuner" = hz,cents,note,octave,validByte
FAKE_API TunerSnapshot quillo_engine_tuner_snapshot(QuilloEngine*)
{
    record("quillo_engine_tuner_snapshot");
    TunerSnapshot s{};
    const auto v = reals("tuner");
    // Anything other than exactly five values leaves the whole snapshot zeroed.
    if (v.size() == 5) {
        s.hz = static_cast<float>(v[0]);
        s.cents = static_cast<float>(v[1]);
        s.note = static_cast<int32_t>(v[2]);
        s.octave = static_cast<int32_t>(v[3]);
        const auto byte = static_cast<unsigned char>(v[4]);
        // The fifth value, as one unsigned byte, is copied into the first byte of valid whatever
        // valid's type is, so a test chooses the exact byte the caller sees.
        std::memcpy(&s.valid, &byte, 1);
    }
    return s;
}

FAKE_API float quillo_engine_violao_agc_gain_db(QuilloEngine*)
{
    record("quillo_engine_violao_agc_gain_db");
    return static_cast<float>(real("agc_db"));
}

FAKE_API float quillo_engine_violao_mic_position(QuilloEngine*)
{
    record("quillo_engine_violao_mic_position");
    return static_cast<float>(real("mic_position"));
}

// --- Stage outputs and diagnostics -----------------------------------------

FAKE_API void quillo_engine_stage_set_config(QuilloEngine*, const float* block, int32_t count)
{
    record("quillo_engine_stage_set_config", list(block, count), num(count));
}

FAKE_API int32_t quillo_engine_stage_read_meters(QuilloEngine*, float* peaks, float* clips, int32_t count)
{
    record("quillo_engine_stage_read_meters", num(count));
    const auto levels = reals("meter_levels");
    const auto clipValues = reals("meter_clips");
    int32_t n = 0;
    for (; n < count && n < static_cast<int32_t>(levels.size()); ++n) {
        peaks[n] = static_cast<float>(levels[n]);
        // meter_clips must hold at least as many values as are copied from meter_levels; at()
        // throws otherwise.
        clips[n] = static_cast<float>(clipValues.at(n));
    }
    return n;
}

FAKE_API float quillo_engine_stage_return_peak(QuilloEngine*)
{
    record("quillo_engine_stage_return_peak");
    return static_cast<float>(real("return_peak"));
}

FAKE_API int64_t quillo_engine_stage_click_beat_count(QuilloEngine*)
{
    record("quillo_engine_stage_click_beat_count");
    return static_cast<int64_t>(real("beat_count"));
}

FAKE_API int32_t quillo_engine_stage_click_beat_in_bar(QuilloEngine*)
{
    record("quillo_engine_stage_click_beat_in_bar");
    return static_cast<int32_t>(real("beat_in_bar"));
}

FAKE_API char* quillo_engine_stage_info(QuilloEngine*)
{
    record("quillo_engine_stage_info");
    return scriptedText("stage_info");
}

FAKE_API char* quillo_engine_diagnostic_log_path()
{
    record("quillo_engine_diagnostic_log_path");
    return scriptedText("log_path");
}

FAKE_API void quillo_engine_log_note(const char* text) { record("quillo_engine_log_note", str(text)); }

FAKE_API bool quillo_engine_is_dry_wet_capture_complete(QuilloEngine*)
{
    record("quillo_engine_is_dry_wet_capture_complete");
    // "capture_complete_at" = the 1-based poll from which the capture is complete.
    const int poll = ++state().capturePolls;
    // The poll counter rises on every call, even without the key. With capture_complete_at "3",
    // polls 1 and 2 answer false and poll 3 onward answers true; unscripted, every poll answers
    // false.
    return has("capture_complete_at") && poll >= static_cast<int>(real("capture_complete_at"));
}

FAKE_API bool quillo_engine_write_dry_wet_capture(QuilloEngine*, const char* dry, const char* wet)
{
    record("quillo_engine_write_dry_wet_capture", str(dry), str(wet));
    // Writing always succeeds; the two paths appear only in the log.
    return true;
}

// --- Tone capture -----------------------------------------------------------

FAKE_API int32_t quillo_engine_tm_capture_start(QuilloEngine*, double seconds, int32_t channel)
{
    record("quillo_engine_tm_capture_start", num(seconds), num(channel));
    // Unscripted, starting answers 1.
    return static_cast<int32_t>(real("capture_start", 1));
}

// "capture_state" = state,framesDone,framesTotal,rate
FAKE_API int32_t quillo_engine_tm_capture_state(QuilloEngine*, int32_t* done, int32_t* total, double* rate)
{
    record("quillo_engine_tm_capture_state");
    const auto v = reals("capture_state");
    // Unless exactly four values are scripted, 0 is returned and the out parameters are left
    // untouched.
    if (v.size() != 4) return 0;
    *done = static_cast<int32_t>(v[1]);
    *total = static_cast<int32_t>(v[2]);
    *rate = v[3];
    return static_cast<int32_t>(v[0]);
}

// "capture_read" = the samples; "capture_read_result" overrides the count returned.
FAKE_API int32_t quillo_engine_tm_capture_read(QuilloEngine*, int32_t buffer, float* dst, int32_t count)
{
    record("quillo_engine_tm_capture_read", num(buffer), num(count));
    const auto v = reals("capture_read");
    int32_t n = 0;
    for (; n < count && n < static_cast<int32_t>(v.size()); ++n) dst[n] = static_cast<float>(v[n]);
    // capture_read_result replaces only the count returned, not the samples written, so the
    // reported count can differ from what was copied.
    return has("capture_read_result") ? static_cast<int32_t>(real("capture_read_result")) : n;
}

FAKE_API void quillo_engine_tm_capture_cancel(QuilloEngine*) { record("quillo_engine_tm_capture_cancel"); }

// --- Analyses ---------------------------------------------------------------

FAKE_API ToneMatchResult* quillo_tm_analyze(const float* reference, int32_t referenceLength, double referenceRate,
                                            const float* played, int32_t playedLength, double playedRate,
                                            double outputRate, int32_t smoothing, double amount, int32_t live)
{
    record("quillo_tm_analyze", list(reference, referenceLength), num(referenceLength), num(referenceRate),
           list(played, playedLength), num(playedLength), num(playedRate), num(outputRate), num(smoothing),
           num(amount), num(live));
    // Every analysis raises liveResults and every quillo_tm_result_free lowers it, so a count
    // other than 0 at the end shows results that were not freed exactly once.
    ++state().liveResults;
    return new ToneMatchResult{1};
}

FAKE_API int32_t quillo_tm_result_curve(const ToneMatchResult*, int32_t index, float* dst, int32_t count)
{
    record("quillo_tm_result_curve", num(index), num(count));
    // Example: index 2 with count 5 writes 20, 21 and 22 and returns 3.
    for (int32_t i = 0; i < 3 && i < count; ++i) dst[i] = static_cast<float>(index * 10 + i);
    return std::min<int32_t>(3, count);
}

FAKE_API int32_t quillo_tm_result_fir(const ToneMatchResult*, float* dst, int32_t count)
{
    record("quillo_tm_result_fir", num(count));
    // With fir_result scripted, that count is returned and dst is left unwritten; otherwise the
    // taps 1 and -0.5 are written and 2 is returned.
    if (has("fir_result")) return static_cast<int32_t>(real("fir_result"));
    dst[0] = 1.0f;
    dst[1] = -0.5f;
    return 2;
}

FAKE_API int32_t quillo_tm_result_scalars(const ToneMatchResult*, double* dst, int32_t count)
{
    record("quillo_tm_result_scalars", num(count));
    // Writes 0.5, 1.5 and so on up to 9.5, at most count of them.
    for (int32_t i = 0; i < 10 && i < count; ++i) dst[i] = i + 0.5;
    return std::min<int32_t>(10, count);
}

FAKE_API const char* quillo_tm_result_message(const ToneMatchResult*)
{
    record("quillo_tm_result_message");
    // thread_local, so the pointer each thread gets stays valid until that thread asks again, even
    // with analyses running on several workers; unscripted, the message is empty.
    thread_local std::string message;
    message = value("tm_message");
    return message.c_str();
}

FAKE_API int32_t quillo_tm_result_ok(const ToneMatchResult*)
{
    record("quillo_tm_result_ok");
    // Unscripted, tm_ok is 0.
    return static_cast<int32_t>(real("tm_ok"));
}

FAKE_API void quillo_tm_result_free(ToneMatchResult* result)
{
    record("quillo_tm_result_free");
    --state().liveResults;
    delete result;
}

FAKE_API int32_t quillo_tm_merge_ir(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                                    float* out, int32_t outLength, double* tailDb)
{
    record("quillo_tm_merge_ir", list(first, firstLength), num(firstLength), list(second, secondLength),
           num(secondLength), num(outLength));
    // When second is empty or out is null, nothing is computed or written, tailDb included.
    if (secondLength <= 0 || out == nullptr) return 0;
    // Plain convolution, enough to check what comes back.
    const int32_t n = std::min(outLength, std::max(firstLength, 1) + secondLength - 1);
    for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int32_t k = 0; k < secondLength; ++k) {
            const int32_t j = i - k;
            // An empty first acts as a unit impulse, so the output then copies second.
            const double a = firstLength > 0 ? (j >= 0 && j < firstLength ? first[j] : 0.0) : (j == 0 ? 1.0 : 0.0);
            sum += a * second[k];
        }
        out[i] = static_cast<float>(sum);
    }
    *tailDb = -60.0;
    // Example: first {1, 1}, second {1, 0.5} and outLength 8 give n = 3 and out {1, 1.5, 0.5};
    // tailDb is always set to -60.
    return n;
}

// Suggests each current value plus 100; writes "em_message" (raw bytes, cut to the capacity).
FAKE_API int32_t quillo_em_analyze(const float* reference, int32_t referenceLength, double referenceRate,
                                   const float* played, int32_t playedLength, double playedRate, int32_t live,
                                   const double* current, double* suggested, double* metrics, char* message,
                                   int32_t capacity)
{
    record("quillo_em_analyze", list(reference, referenceLength), num(referenceLength), num(referenceRate),
           list(played, playedLength), num(playedLength), num(playedRate), num(live), list(current, 21),
           num(capacity));
    // current must hold 21 values and suggested must have room for 21; metrics receives 14 values,
    // 0 through 13.
    for (int i = 0; i < 21; ++i) suggested[i] = current[i] + 100.0;
    for (int i = 0; i < 14; ++i) metrics[i] = i;
    const std::string text = value("em_message");
    // At most capacity - 1 bytes are copied, then a terminator is added: em_message "abcdef" with
    // capacity 4 gives "abc".
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
    // Unscripted, em_ok is 0.
    return static_cast<int32_t>(real("em_ok"));
}

// --- The model probe --------------------------------------------------------

FAKE_API char* quillo_tone_probe_nam_utf8(const char* path)
{
    record("quillo_tone_probe_nam_utf8", str(path));
    // The probe is logged and always returns null.
    return nullptr;
}

// Frees without counting or logging, unlike quillo_engine_free_string.
FAKE_API void quillo_tone_probe_free(char* report) { std::free(report); }
