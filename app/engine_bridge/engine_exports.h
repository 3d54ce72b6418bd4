/*
 * Names every engine export the application binds in one X-macro list and expands that list twice:
 * once into the EngineExport enum and once into the kEngineExports table of names and optional
 * flags. Both expansions walk the same lines in the same order. So an EngineExport value cast to
 * size_t indexes its own row in kEngineExports, giving the symbol's spelling and whether it may be
 * absent. Adding, removing or moving an X line shifts every later enumerator and table row
 * together, which keeps the two in step.
 */
#pragma once
// The engine library's exported functions that the application uses, each
// spelt once. The other exports (the offline process entry, the diagnostic and
// latency snapshots, the model probe and a few device settings) are never
// looked up by the application.
//
// An optional export may be absent from an older library: it is probed first
// and the operation that needs it falls back.
#include <array>
#include <cstddef>
#include <string_view>

// X(name, optional)
#define QUILLO_ENGINE_BOUND_EXPORTS(X)                      \
    X(quillo_engine_create, false)                          \
    X(quillo_engine_destroy, false)                         \
    X(quillo_engine_prepare, false)                         \
    X(quillo_engine_start_audio, false)                     \
    X(quillo_engine_stop_audio, false)                      \
    X(quillo_engine_enqueue_parameter, false)               \
    X(quillo_engine_set_preset_level_matching_db, false)    \
    X(quillo_engine_set_node_state, false)                  \
    X(quillo_engine_rack80_mute_quillo_fx, false)           \
    X(quillo_engine_set_chain_order, false)                 \
    X(quillo_engine_morph_position, false)                  \
    X(quillo_engine_set_tuner_mode_enabled, false)          \
    X(quillo_engine_select_drive_model, false)              \
    X(quillo_engine_select_nam_model, false)                \
    X(quillo_engine_select_nam_file, true)                  \
    X(quillo_engine_reload_nam_model_if_pending, false)     \
    X(quillo_engine_nam_user_model_failed, true)            \
    X(quillo_engine_current_model_bypasses_cabinet, false)  \
    X(quillo_engine_load_cabinet_ir, false)                 \
    X(quillo_engine_load_cabinet_ir_utf8, true)             \
    X(quillo_engine_load_acoustic_ir_utf8, false)           \
    X(quillo_engine_free_string, false)                     \
    X(quillo_engine_list_capture_devices, false)            \
    X(quillo_engine_list_render_devices, false)             \
    X(quillo_engine_windows_default_device_sentinel, false) \
    X(quillo_engine_set_preferred_capture_device_id, false) \
    X(quillo_engine_set_preferred_render_device_id, false)  \
    X(quillo_engine_set_usb_device_ids, false)              \
    X(quillo_engine_set_audio_backend, false)               \
    X(quillo_engine_set_input_channel, false)               \
    X(quillo_engine_get_active_input_channel, false)        \
    X(quillo_engine_get_input_channel_count, false)         \
    X(quillo_engine_get_audio_connection_count, true)       \
    X(quillo_engine_get_audio_stall_ms, true)               \
    X(quillo_engine_asio_compiled, false)                   \
    X(quillo_engine_asio_info, false)                       \
    X(quillo_engine_asio_open_panel, false)                 \
    X(quillo_engine_list_asio_drivers, false)               \
    X(quillo_engine_read_input_levels, false)               \
    X(quillo_engine_take_input_peak_hold, false)            \
    X(quillo_engine_take_output_peak_hold, false)           \
    X(quillo_engine_tuner_snapshot, false)                  \
    X(quillo_engine_violao_agc_gain_db, false)              \
    X(quillo_engine_violao_mic_position, false)             \
    X(quillo_engine_stage_set_config, false)                \
    X(quillo_engine_stage_read_meters, false)               \
    X(quillo_engine_stage_return_peak, false)               \
    X(quillo_engine_stage_click_beat_count, false)          \
    X(quillo_engine_stage_click_beat_in_bar, false)         \
    X(quillo_engine_stage_info, false)                      \
    X(quillo_engine_diagnostic_log_path, false)             \
    X(quillo_engine_log_note, false)                        \
    X(quillo_engine_is_dry_wet_capture_complete, false)     \
    X(quillo_engine_write_dry_wet_capture, false)           \
    X(quillo_engine_tm_capture_start, false)                \
    X(quillo_engine_tm_capture_state, false)                \
    X(quillo_engine_tm_capture_read, false)                 \
    X(quillo_engine_tm_capture_cancel, false)               \
    X(quillo_tm_analyze, false)                             \
    X(quillo_tm_result_curve, false)                        \
    X(quillo_tm_result_fir, false)                          \
    X(quillo_tm_result_scalars, false)                      \
    X(quillo_tm_result_message, false)                      \
    X(quillo_tm_result_ok, false)                           \
    X(quillo_tm_result_free, false)                         \
    X(quillo_tm_merge_ir, false)                            \
    X(quillo_em_analyze, false)

namespace quillo::app {

// Enumerators get no explicit values, so they count from 0 in list order. The size_t underlying
// type lets a value be used directly as an index into kEngineExports.
enum class EngineExport : std::size_t {
// This expansion drops the optional flag; only the name becomes an enumerator.
#define QUILLO_EXPORT_ENUM(name, optional) name,
    QUILLO_ENGINE_BOUND_EXPORTS(QUILLO_EXPORT_ENUM)
#undef QUILLO_EXPORT_ENUM
};

struct EngineExportInfo {
    // Produced by stringizing the macro argument, so it is spelt exactly like the matching
    // enumerator.
    std::string_view name;
    bool optional;
};

// The element type and size are deduced from the initializers, giving one EngineExportInfo per X
// line with no count written by hand.
inline constexpr std::array kEngineExports = {
#define QUILLO_EXPORT_INFO(name, optional) EngineExportInfo{#name, optional},
    QUILLO_ENGINE_BOUND_EXPORTS(QUILLO_EXPORT_INFO)
#undef QUILLO_EXPORT_INFO
};

// Equal to the number of EngineExport enumerators, since both come from the same X lines.
inline constexpr std::size_t kEngineExportCount = kEngineExports.size();

}  // namespace quillo::app
