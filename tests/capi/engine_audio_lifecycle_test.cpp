// The engine played live through its exported functions, on the virtual
// interface that QUILLO_AUDIO_HOST=virtual selects: a 2-in/2-out device with a
// 220 Hz tone at -12 dBFS on input 2, paced in real time on its own clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quillo_engine.h"

namespace {

// The driver writes the audio log under XDG_DATA_HOME: keep it out of the user's.
void useTemporaryDataHome()
{
    static std::string folder = [] {
        char pattern[] = "/tmp/quillo_capi_audio_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

// Polls a reading in real time; false when it never held.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(EngineAudioLifecycleConcurrency, CreatePrepareStartReadStopDestroyRepeated)
{
    useTemporaryDataHome();
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    for (int cycle = 0; cycle < 4; ++cycle) {
        QuilloEngine* engine = quillo_engine_create();
        ASSERT_NE(engine, nullptr);
        quillo_engine_prepare(engine, 48000.0, 256, 2);
        quillo_engine_set_tuner_mode_enabled(engine, true);
        ASSERT_TRUE(quillo_engine_start_audio(engine));
        EXPECT_EQ(quillo_engine_enqueue_parameter(engine, 0, 0, 0.0f), 0);

        EXPECT_TRUE(waitFor([&] { return quillo_engine_get_active_input_channel(engine) == 1; }));
        EXPECT_EQ(quillo_engine_get_input_channel_count(engine), 2);
        EXPECT_EQ(quillo_engine_get_output_channel_count(engine), 2);
        float levels[4] = {};
        EXPECT_TRUE(waitFor([&] { return quillo_engine_read_input_levels(engine, levels, 4) == 2 && levels[1] > 0.2f; }));
        EXPECT_LT(levels[0], 1e-6f);
        EXPECT_TRUE(waitFor([&] { return quillo_engine_take_output_peak_hold(engine) > 0.01f; }));
        // The first readings may hold the automatic input choice's switch to the
        // tone; from the first right one on, every reading is the tone's: the
        // device on its own clock loses no input, however slow the audio thread.
        TunerSnapshot tuner{};
        const auto onTone = [&] {
            tuner = quillo_engine_tuner_snapshot(engine);
            return tuner.valid && std::fabs(tuner.hz - 220.0f) < 2.0f;
        };
        ASSERT_TRUE(waitFor(onTone)) << tuner.hz;
        for (int reading = 0; reading < 20; ++reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            tuner = quillo_engine_tuner_snapshot(engine);
            if (!tuner.valid) continue;
            EXPECT_NEAR(tuner.hz, 220.0f, 2.0f) << "reading " << reading;
            EXPECT_EQ(tuner.note, 9) << "reading " << reading;  // A
        }

        char* sheet = quillo_engine_stage_info(engine);
        quillo_engine_free_string(sheet);
        char* devices = quillo_engine_list_capture_devices(engine);
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(std::string(devices), "hw:CARD=Sim,DEV=0\tQUILLO Simulated Interface\t1\n");
        quillo_engine_free_string(devices);

        quillo_engine_stop_audio(engine);
        quillo_engine_stop_audio(engine);
        quillo_engine_destroy(engine);
    }
    ::unsetenv("QUILLO_AUDIO_HOST");
}

TEST(EngineAudioLifecycleConcurrency, ToneCaptureThroughTheExportedFunctions)
{
    useTemporaryDataHome();
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_CLOCK", "own", 1);  // a late audio thread loses no input
    QuilloEngine* engine = quillo_engine_create();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(quillo_engine_tm_capture_start(engine, 1.0, 1), 0);  // nothing opened yet
    quillo_engine_prepare(engine, 48000.0, 256, 2);
    ASSERT_TRUE(quillo_engine_start_audio(engine));
    ASSERT_EQ(quillo_engine_tm_capture_start(engine, 1.0, 1), 1);
    int32_t done = 0, total = 0;
    double rate = 0.0;
    EXPECT_TRUE(waitFor([&] { return quillo_engine_tm_capture_state(engine, &done, &total, &rate) == 2; }));
    EXPECT_EQ(done, 48000);
    EXPECT_EQ(total, 48000);
    EXPECT_EQ(rate, 48000.0);
    std::vector<float> reference(48000);
    ASSERT_EQ(quillo_engine_tm_capture_read(engine, 1, reference.data(), 48000), 48000);
    double sum = 0.0;
    for (float x : reference) sum += static_cast<double>(x) * x;
    EXPECT_NEAR(std::sqrt(sum / reference.size()), 0.25 / std::sqrt(2.0), 0.01);  // the -12 dBFS tone
    quillo_engine_tm_capture_cancel(engine);
    EXPECT_EQ(quillo_engine_tm_capture_state(engine, nullptr, nullptr, nullptr), 0);
    quillo_engine_destroy(engine);
    ::unsetenv("QUILLO_AUDIO_HOST");
}

TEST(EngineAudioConnections, EveryReopenAfterABreakIsCountedUntilTheNextStart)
{
    useTemporaryDataHome();
    ::setenv("QUILLO_AUDIO_HOST", "virtual", 1);
    ::setenv("QUILLO_VIRTUAL_DROP_EVERY_MS", "700", 1);  // the interface drops out every 0.7 s
    QuilloEngine* engine = quillo_engine_create();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(quillo_engine_get_audio_connection_count(engine), 0);
    quillo_engine_prepare(engine, 48000.0, 256, 2);
    ASSERT_TRUE(quillo_engine_start_audio(engine));
    // Counted once the stream brings sound.
    EXPECT_TRUE(waitFor([&] { return quillo_engine_get_audio_connection_count(engine) >= 1; },
                        std::chrono::seconds(30)));
    const int32_t first = quillo_engine_get_audio_connection_count(engine);
    // Each break is followed by one reopen, and nothing else opens the streams.
    EXPECT_TRUE(waitFor([&] { return quillo_engine_get_audio_connection_count(engine) >= first + 3; },
                        std::chrono::seconds(30)));
    quillo_engine_stop_audio(engine);
    EXPECT_EQ(quillo_engine_get_audio_connection_count(engine), 0);
    ::unsetenv("QUILLO_VIRTUAL_DROP_EVERY_MS");
    quillo_engine_destroy(engine);

    // Without breaks a start makes exactly one connection, and so does the next.
    engine = quillo_engine_create();
    ASSERT_NE(engine, nullptr);
    quillo_engine_prepare(engine, 48000.0, 256, 2);
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(quillo_engine_start_audio(engine));
        EXPECT_TRUE(waitFor([&] { return quillo_engine_get_audio_connection_count(engine) == 1; },
                            std::chrono::seconds(30)))
            << "start " << start;
        quillo_engine_stop_audio(engine);
    }
    quillo_engine_destroy(engine);
    EXPECT_EQ(quillo_engine_get_audio_connection_count(nullptr), 0);
    ::unsetenv("QUILLO_AUDIO_HOST");
}

}  // namespace
