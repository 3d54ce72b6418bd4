/*
 * QUILLO Tamiro audio engine: the one public interface of libquillo_engine.so.
 *
 * Conventions
 * - Every engine function takes the handle first, except the ones marked
 *   "no handle". A null handle is never an error: functions that return nothing
 *   do nothing; counts and levels give 0 (the enqueue, the active input channel
 *   and the click beat count give -1); booleans give false; records are all
 *   zeros; string functions return a new empty string.
 * - Text arguments are NUL-terminated UTF-8. A null text makes the function do
 *   nothing, except for the preferred device ids and name and the backend name,
 *   where it counts as empty.
 * - Text results are new NUL-terminated UTF-8 strings released with
 *   quillo_engine_free_string, except: the default-device sentinel (static,
 *   never released), the tone-match message (owned by its result) and the probe
 *   report (released with quillo_tone_probe_free).
 * - No exception leaves any function. Functions with a handle are called from
 *   one control thread; functions without one may run on any thread.
 */
#ifndef QUILLO_ENGINE_H
#define QUILLO_ENGINE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLO_API __attribute__((visibility("default")))
#else
#define QUILLO_API
#endif

typedef struct QuilloEngine QuilloEngine; /* opaque engine handle */
typedef struct ToneMatchResult ToneMatchResult; /* opaque tone-match result */

typedef struct TunerSnapshot {
    float hz;      /* detected frequency */
    float cents;   /* deviation from the nearest equal-tempered note */
    int32_t note;  /* pitch class 0 (C) .. 11 (B) */
    int32_t octave;
    bool valid;    /* true while a pitch is detected */
    uint8_t padding[7];
} TunerSnapshot; /* 24 bytes */

typedef struct AudioDiagSnapshot {
    float inputRms;
    float inputPeak;
    float outputRms;   /* refreshed every 40th block */
    float outputPeak;
    double sampleRate; /* of the last prepare */
    int32_t blockSize;
    uint8_t padding[4];
} AudioDiagSnapshot; /* 32 bytes */

typedef struct LatencySnapshot {
    double lastMs;
    double averageMs;   /* 0 when no block ran */
    double maxMs;
    double loadPercent; /* processing time / audio time x 100; 0 when no audio time */
    int64_t blocks;
} LatencySnapshot; /* 40 bytes */

/* ---- Life cycle ---------------------------------------------------------- */
/* No handle. Null on failure. */
QUILLO_API QuilloEngine* quillo_engine_create(void);
/* Stops the audio thread, then releases everything. */
QUILLO_API void quillo_engine_destroy(QuilloEngine* engine);
/* Stops a running driver first. Refuses a non-finite or non-positive rate, a
   block below 1 or channels below 1 (nothing changes). */
QUILLO_API void quillo_engine_prepare(QuilloEngine* engine, double sampleRate, int32_t maxBlockSize, int32_t numChannels);
/* False when never prepared or the devices can't be opened; true at once when running. */
QUILLO_API bool quillo_engine_start_audio(QuilloEngine* engine);
QUILLO_API void quillo_engine_stop_audio(QuilloEngine* engine);
/* One block in place on the caller's thread. Does nothing while unprepared or
   while the audio runs, or for null channels or counts of 0 or below. */
QUILLO_API void quillo_engine_process(QuilloEngine* engine, float** channels, int32_t numChannels, int32_t numFrames);

/* ---- Parameters, node states, order ---------------------------------------- */
/* 0 when queued; -1 when the ring is full (the message is dropped) or no handle. */
QUILLO_API int32_t quillo_engine_enqueue_parameter(QuilloEngine* engine, int32_t node, int32_t param, float value);
QUILLO_API void quillo_engine_set_preset_level_matching_db(QuilloEngine* engine, float db);
/* slot 0..14; state 0 on, 1 muted, 2 bypassed. The drive slot (3) always stays bypassed. */
QUILLO_API void quillo_engine_set_node_state(QuilloEngine* engine, int32_t slot, int32_t state);
QUILLO_API void quillo_engine_rack80_mute_quillo_fx(QuilloEngine* engine, int32_t on);
/* 1..16 slots; other counts or a null array are ignored. */
QUILLO_API void quillo_engine_set_chain_order(QuilloEngine* engine, const int32_t* slots, int32_t count);
QUILLO_API float quillo_engine_morph_position(QuilloEngine* engine);
QUILLO_API void quillo_engine_set_tuner_mode_enabled(QuilloEngine* engine, bool enabled);

/* ---- Models and impulse responses ------------------------------------------ */
QUILLO_API void quillo_engine_select_drive_model(QuilloEngine* engine, int32_t model);
QUILLO_API void quillo_engine_select_nam_model(QuilloEngine* engine, int32_t id);
QUILLO_API void quillo_engine_select_nam_file(QuilloEngine* engine, const char* utf8Path, bool bypassesCabinet);
/* False when nothing is pending or a user model file failed to load. */
QUILLO_API bool quillo_engine_reload_nam_model_if_pending(QuilloEngine* engine);
QUILLO_API bool quillo_engine_nam_user_model_failed(QuilloEngine* engine);
QUILLO_API bool quillo_engine_current_model_bypasses_cabinet(QuilloEngine* engine);
/* Process-wide folder of the built-in model files. */
QUILLO_API void quillo_engine_set_nam_model_dir(QuilloEngine* engine, const char* utf8Dir);
/* False when unprepared or the file is not a usable impulse response. */
QUILLO_API bool quillo_engine_load_cabinet_ir(QuilloEngine* engine, const char* path);
QUILLO_API bool quillo_engine_load_cabinet_ir_utf8(QuilloEngine* engine, const char* utf8Path);
/* A null or empty path clears the body response and returns true. */
QUILLO_API bool quillo_engine_load_acoustic_ir_utf8(QuilloEngine* engine, const char* utf8Path);

/* ---- Strings ---------------------------------------------------------------- */
/* No handle. Null allowed. */
QUILLO_API void quillo_engine_free_string(const char* text);

/* ---- Devices and backend ---------------------------------------------------- */
/* Lines of: id, tab, friendly name, tab, "1" for the default device or "0", line feed. */
QUILLO_API char* quillo_engine_list_capture_devices(QuilloEngine* engine);
QUILLO_API char* quillo_engine_list_render_devices(QuilloEngine* engine);
/* No handle. Static "__QUILLO_WINDOWS_DEFAULT__"; never released. */
QUILLO_API const char* quillo_engine_windows_default_device_sentinel(void);
QUILLO_API void quillo_engine_set_preferred_capture_device_id(QuilloEngine* engine, const char* utf8Id);
QUILLO_API void quillo_engine_set_preferred_render_device_id(QuilloEngine* engine, const char* utf8Id);
QUILLO_API void quillo_engine_set_preferred_windows_audio_device_name(QuilloEngine* engine, const char* utf8Name);
QUILLO_API void quillo_engine_set_force_default_render_device(QuilloEngine* engine, bool force);
/* Does nothing. */
QUILLO_API void quillo_engine_set_usb_device_ids(QuilloEngine* engine, int32_t vendorId, int32_t productId);
/* 0 shared, 1 ASIO (not built in: opens shared), 2 fast exclusive; applies at the next start. */
QUILLO_API void quillo_engine_set_audio_backend(QuilloEngine* engine, int32_t backend, const char* name, int32_t bufferSize);
/* -1 for automatic. */
QUILLO_API void quillo_engine_set_input_channel(QuilloEngine* engine, int32_t channel);
QUILLO_API int32_t quillo_engine_get_active_input_channel(QuilloEngine* engine);
QUILLO_API int32_t quillo_engine_get_input_channel_count(QuilloEngine* engine);
QUILLO_API int32_t quillo_engine_get_output_channel_count(QuilloEngine* engine);
/* Streams that moved audio since the last start of the audio: 1 once the
   start's stream brings sound, one more for each reopen after the stream broke
   that brings sound again. 0 while the audio is stopped. */
QUILLO_API int32_t quillo_engine_get_audio_connection_count(QuilloEngine* engine);
/* While the audio runs: milliseconds since the stream last moved audio, about 0
   while it flows and growing while the stream is broken, stuck in the device or
   sound server, or being reopened. 0 while the audio is stopped. */
QUILLO_API int32_t quillo_engine_get_audio_stall_ms(QuilloEngine* engine);
/* No handle. Always 0: ASIO support is not built in. */
QUILLO_API int32_t quillo_engine_asio_compiled(void);
QUILLO_API char* quillo_engine_asio_info(QuilloEngine* engine);
QUILLO_API void quillo_engine_asio_open_panel(QuilloEngine* engine);
/* No handle. Always empty on Linux. */
QUILLO_API char* quillo_engine_list_asio_drivers(void);

/* ---- Readings ---------------------------------------------------------------- */
/* Per input channel, its peak since the last read; returns the number written. */
QUILLO_API int32_t quillo_engine_read_input_levels(QuilloEngine* engine, float* levels, int32_t count);
QUILLO_API float quillo_engine_take_input_peak_hold(QuilloEngine* engine);
QUILLO_API float quillo_engine_take_output_peak_hold(QuilloEngine* engine);
QUILLO_API AudioDiagSnapshot quillo_engine_audio_diag_snapshot(QuilloEngine* engine);
QUILLO_API LatencySnapshot quillo_engine_latency_snapshot(QuilloEngine* engine);
QUILLO_API TunerSnapshot quillo_engine_tuner_snapshot(QuilloEngine* engine);
QUILLO_API float quillo_engine_violao_agc_gain_db(QuilloEngine* engine);
QUILLO_API float quillo_engine_violao_mic_position(QuilloEngine* engine);

/* ---- Stage outputs ------------------------------------------------------------ */
QUILLO_API void quillo_engine_stage_set_config(QuilloEngine* engine, const float* block, int32_t count);
/* Either array may be null; returns the number of outputs read. */
QUILLO_API int32_t quillo_engine_stage_read_meters(QuilloEngine* engine, float* peaks, float* clips, int32_t count);
QUILLO_API float quillo_engine_stage_return_peak(QuilloEngine* engine);
QUILLO_API int64_t quillo_engine_stage_click_beat_count(QuilloEngine* engine);
QUILLO_API int32_t quillo_engine_stage_click_beat_in_bar(QuilloEngine* engine);
/* Tab-separated stage sheet; empty until a stream was opened. */
QUILLO_API char* quillo_engine_stage_info(QuilloEngine* engine);

/* ---- Diagnostics ---------------------------------------------------------------- */
/* No handle. The audio log file's path; empty when the log folder is unknown. */
QUILLO_API char* quillo_engine_diagnostic_log_path(void);
/* No handle. Writes "APP <text>" to standard error and the audio log. */
QUILLO_API void quillo_engine_log_note(const char* text);
QUILLO_API bool quillo_engine_is_dry_wet_capture_complete(QuilloEngine* engine);
/* Writes the dry capture, then (only if that worked) the wet one, as 32-bit float WAV files. */
QUILLO_API bool quillo_engine_write_dry_wet_capture(QuilloEngine* engine, const char* dryPath, const char* wetPath);

/* ---- Tone-match capture ----------------------------------------------------------- */
/* 1 when a recording of `seconds` (1..120) started; 0 before the streams were ever opened. */
QUILLO_API int32_t quillo_engine_tm_capture_start(QuilloEngine* engine, double seconds, int32_t referenceChannel);
/* 0 idle, 1 recording, 2 done; non-null pointers receive their values. */
QUILLO_API int32_t quillo_engine_tm_capture_state(QuilloEngine* engine, int32_t* framesDone, int32_t* framesTotal, double* sampleRate);
/* Buffer 0 guitar, 1 reference, 2 processed; 0 while recording. */
QUILLO_API int32_t quillo_engine_tm_capture_read(QuilloEngine* engine, int32_t buffer, float* dst, int32_t count);
QUILLO_API void quillo_engine_tm_capture_cancel(QuilloEngine* engine);

/* ---- Tone match, effect match, merge, probe (no handle) ------------------------------ */
/* Always returns a result to release with quillo_tm_result_free, also a failed one. */
QUILLO_API ToneMatchResult* quillo_tm_analyze(const float* reference, int32_t referenceLength, double referenceRate,
                                              const float* played, int32_t playedLength, double playedRate,
                                              double outputRate, int32_t smoothingFraction, double amount, int32_t live);
QUILLO_API int32_t quillo_tm_result_curve(const ToneMatchResult* result, int32_t index, float* dst, int32_t count);
QUILLO_API int32_t quillo_tm_result_fir(const ToneMatchResult* result, float* dst, int32_t count);
QUILLO_API int32_t quillo_tm_result_scalars(const ToneMatchResult* result, double* dst, int32_t count);
/* Owned by the result; a static empty text for null. */
QUILLO_API const char* quillo_tm_result_message(const ToneMatchResult* result);
QUILLO_API int32_t quillo_tm_result_ok(const ToneMatchResult* result);
QUILLO_API void quillo_tm_result_free(ToneMatchResult* result);
/* Convolution of two responses, cut to min(outLength, 8192, firstLength + secondLength - 1) samples with a fade
   when anything was cut; without a first response, the first min(outLength, secondLength) samples of second as they
   are (no 8192 limit). tailDb, when given, receives the energy cut away in dB (-200 when nothing was). Returns the
   samples written, 0 when nothing was. */
QUILLO_API int32_t quillo_tm_merge_ir(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                                      float* out, int32_t outLength, double* tailDb);
/* 1 on success. suggestedParams: 21 values, metrics: 14 values. */
QUILLO_API int32_t quillo_em_analyze(const float* reference, int32_t referenceLength, double referenceRate,
                                     const float* played, int32_t playedLength, double playedRate, int32_t live,
                                     const double* currentParams, double* suggestedParams, double* metrics,
                                     char* message, int32_t messageCapacity);
/* One-line JSON report; release with quillo_tone_probe_free. */
QUILLO_API char* quillo_tone_probe_nam_utf8(const char* utf8Path);
QUILLO_API void quillo_tone_probe_free(char* report);

#ifdef __cplusplus
}
#endif

#endif /* QUILLO_ENGINE_H */
