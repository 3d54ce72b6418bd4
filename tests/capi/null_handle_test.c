/* Every exported function with a null handle and null pointers: the neutral
   results, and no crash (this file is C11, compiled as C). */
#include <stdio.h>
#include <string.h>

#include "c_check.h"
#include "quillo_engine.h"

/* Each string-returning call must hand back an allocated empty string for a null handle, freed
   with quillo_engine_free_string like any other string. */
static void checkEmptyString(char* s)
{
    CHECK(s != NULL && s[0] == '\0');
    quillo_engine_free_string(s);
}

int main(void)
{
    /* Every call below receives this null handle; the buffers start with known contents so that
       calls which must not write to them can be checked. */
    QuilloEngine* h = NULL;
    float f[4] = {0};
    double d[40] = {0}; /* 21 parameters then 14 metrics */
    /* Starts at 7 so the capture-state check can tell the value was left alone. */
    int32_t i32 = 7;
    char message[4] = "xyz";

    quillo_engine_destroy(h);
    quillo_engine_prepare(h, 48000.0, 256, 2);
    CHECK(!quillo_engine_start_audio(h));
    quillo_engine_stop_audio(h);
    /* Null handle and null channel array together: process must return without reading the
       channels. */
    quillo_engine_process(h, NULL, 2, 128);

    /* A null handle reports -1, the same answer a full ring gives. */
    CHECK(quillo_engine_enqueue_parameter(h, 0, 0, 1.0f) == -1);
    quillo_engine_set_preset_level_matching_db(h, -3.0f);
    quillo_engine_set_node_state(h, 7, 2);
    quillo_engine_rack80_mute_quillo_fx(h, 1);
    quillo_engine_set_chain_order(h, NULL, 3);
    CHECK(quillo_engine_morph_position(h) == 0.0f);
    quillo_engine_set_tuner_mode_enabled(h, true);

    quillo_engine_select_drive_model(h, 2);
    quillo_engine_select_nam_model(h, 17);
    quillo_engine_select_nam_file(h, NULL, false);
    CHECK(!quillo_engine_reload_nam_model_if_pending(h));
    CHECK(!quillo_engine_nam_user_model_failed(h));
    CHECK(!quillo_engine_current_model_bypasses_cabinet(h));
    quillo_engine_set_nam_model_dir(h, NULL);
    CHECK(!quillo_engine_load_cabinet_ir(h, NULL));
    CHECK(!quillo_engine_load_cabinet_ir_utf8(h, "x.wav"));
    CHECK(!quillo_engine_load_acoustic_ir_utf8(h, NULL));
    quillo_engine_free_string(NULL);

    checkEmptyString(quillo_engine_list_capture_devices(h));
    checkEmptyString(quillo_engine_list_render_devices(h));
    /* The sentinel needs no handle; the second check compares pointers, so each call must return
       the same string, not a copy. */
    const char* sentinel = quillo_engine_windows_default_device_sentinel();
    CHECK(strcmp(sentinel, "__QUILLO_WINDOWS_DEFAULT__") == 0);
    CHECK(sentinel == quillo_engine_windows_default_device_sentinel());
    quillo_engine_set_preferred_capture_device_id(h, NULL);
    quillo_engine_set_preferred_render_device_id(h, NULL);
    quillo_engine_set_preferred_windows_audio_device_name(h, NULL);
    quillo_engine_set_force_default_render_device(h, true);
    quillo_engine_set_usb_device_ids(h, 1, 2);
    quillo_engine_set_audio_backend(h, 2, NULL, 128);
    quillo_engine_set_input_channel(h, 1);
    /* The active input channel answers -1 for none, while the channel counts answer 0. */
    CHECK(quillo_engine_get_active_input_channel(h) == -1);
    CHECK(quillo_engine_get_input_channel_count(h) == 0);
    CHECK(quillo_engine_get_output_channel_count(h) == 0);
    CHECK(quillo_engine_get_audio_connection_count(h) == 0);
    CHECK(quillo_engine_get_audio_stall_ms(h) == 0);
    CHECK(quillo_engine_asio_compiled() == 0);
    checkEmptyString(quillo_engine_asio_info(h));
    quillo_engine_asio_open_panel(h);
    checkEmptyString(quillo_engine_list_asio_drivers());

    CHECK(quillo_engine_read_input_levels(h, f, 4) == 0);
    CHECK(quillo_engine_take_input_peak_hold(h) == 0.0f);
    CHECK(quillo_engine_take_output_peak_hold(h) == 0.0f);
    AudioDiagSnapshot diag = quillo_engine_audio_diag_snapshot(h);
    CHECK(diag.inputRms == 0.0f && diag.sampleRate == 0.0 && diag.blockSize == 0);
    LatencySnapshot lat = quillo_engine_latency_snapshot(h);
    CHECK(lat.blocks == 0 && lat.loadPercent == 0.0);
    TunerSnapshot tuner = quillo_engine_tuner_snapshot(h);
    CHECK(!tuner.valid && tuner.hz == 0.0f && tuner.note == 0);
    CHECK(quillo_engine_violao_agc_gain_db(h) == 0.0f);
    CHECK(quillo_engine_violao_mic_position(h) == 0.0f);

    quillo_engine_stage_set_config(h, NULL, 144);
    CHECK(quillo_engine_stage_read_meters(h, NULL, NULL, 8) == 0);
    CHECK(quillo_engine_stage_return_peak(h) == 0.0f);
    /* The beat count answers -1 for a null handle, while the beat within the bar answers 0. */
    CHECK(quillo_engine_stage_click_beat_count(h) == -1);
    CHECK(quillo_engine_stage_click_beat_in_bar(h) == 0);
    checkEmptyString(quillo_engine_stage_info(h));

    /* The log path needs no handle and comes back as a string the caller must free. */
    char* logPath = quillo_engine_diagnostic_log_path();
    CHECK(logPath != NULL);
    quillo_engine_free_string(logPath);
    quillo_engine_log_note(NULL);
    CHECK(!quillo_engine_is_dry_wet_capture_complete(h));
    CHECK(!quillo_engine_write_dry_wet_capture(h, NULL, NULL));

    CHECK(quillo_engine_tm_capture_start(h, 5.0, 1) == 0);
    /* The state is 0 and i32 is still 7: a failed query writes nothing through its out-pointers. */
    CHECK(quillo_engine_tm_capture_state(h, &i32, NULL, NULL) == 0 && i32 == 7);
    CHECK(quillo_engine_tm_capture_read(h, 0, f, 4) == 0);
    quillo_engine_tm_capture_cancel(h);

    /* A negative length still yields a result object; asked for 16 scalars it fills 10. */
    ToneMatchResult* r = quillo_tm_analyze(NULL, -5, 48000.0, NULL, 0, 48000.0, 0.0, 5, 1.0, 0);
    CHECK(r != NULL);
    CHECK(quillo_tm_result_ok(r) == 0);
    CHECK(quillo_tm_result_curve(r, 7, f, 4) == 0);
    CHECK(quillo_tm_result_scalars(r, d, 16) == 10);
    quillo_tm_result_free(r);
    CHECK(quillo_tm_result_curve(NULL, 0, f, 4) == 0);
    CHECK(quillo_tm_result_fir(NULL, f, 4) == 0);
    CHECK(quillo_tm_result_scalars(NULL, d, 4) == 0);
    CHECK(strcmp(quillo_tm_result_message(NULL), "") == 0);
    CHECK(quillo_tm_result_ok(NULL) == 0);
    quillo_tm_result_free(NULL);
    CHECK(quillo_tm_merge_ir(NULL, 0, NULL, 4, f, 4, NULL) == 0);
    /* d holds 21 parameters followed by 14 metrics at d + 21; a message capacity of 1 leaves room
       only for the terminator, so the message becomes empty. */
    CHECK(quillo_em_analyze(NULL, 0, 48000.0, NULL, 0, 48000.0, 0, NULL, d, d + 21, message, 1) == 0);
    CHECK(message[0] == '\0');
    /* The parameters are filled in even though the analysis reports failure. */
    CHECK(d[1] == 350.0); /* default delay time */

    /* The probe answers a null path with a JSON report rather than null; its own free function
       releases it and also accepts null. */
    char* report = quillo_tone_probe_nam_utf8(NULL);
    CHECK(report != NULL && strcmp(report, "{\"loaded\":false,\"stage\":\"load\",\"error\":\"sem caminho\"}") == 0);
    quillo_tone_probe_free(report);
    quillo_tone_probe_free(NULL);

    if (failures == 0) printf("all exported functions answered a null handle as documented\n");
    /* CHECK has already printed each failure, so the exit status only says whether any occurred. */
    return failures == 0 ? 0 : 1;
}
