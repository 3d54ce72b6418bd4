// The preamp's readouts as the application reads them: through the exported
// functions, while the engine processes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "preamp_reference.h"
#include "quillo_engine.h"

namespace {
struct Engine {
    Engine() : h(quillo_engine_create()) {}
    ~Engine() { quillo_engine_destroy(h); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void process(const std::vector<float>& mono)
    {
        for (size_t offset = 0; offset + 128 <= mono.size(); offset += 128) {
            std::vector<float> left(mono.begin() + offset, mono.begin() + offset + 128), right = left;
            float* channels[2] = {left.data(), right.data()};
            quillo_engine_process(h, channels, 2, 128);
        }
    }
    QuilloEngine* h;
};

TEST(PreampReadouts, FollowTheLiveNodeAndAreZeroWithoutAChain)
{
    Engine e;
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(quillo_engine_violao_agc_gain_db(e.h), 0.0f);
    EXPECT_EQ(quillo_engine_violao_mic_position(e.h), 0.0f);

    quillo_engine_prepare(e.h, 48000.0, 128, 2);
    ASSERT_EQ(quillo_engine_enqueue_parameter(e.h, 15, 25, 1.0f), 0);  // microphone on
    ASSERT_EQ(quillo_engine_enqueue_parameter(e.h, 15, 26, 0.6f), 0);  // its position
    ASSERT_EQ(quillo_engine_enqueue_parameter(e.h, 15, 23, 1.0f), 0);  // automatic gain on
    ASSERT_EQ(quillo_engine_enqueue_parameter(e.h, 15, 24, 1.0f), 0);
    e.process(quillo::test::sine(220, 48000 * 3, 0.05f));
    EXPECT_NEAR(quillo_engine_violao_mic_position(e.h), 0.6f, 1e-3f);
    const float raised = quillo_engine_violao_agc_gain_db(e.h);
    EXPECT_GT(raised, 3.0f);  // a quiet guitar is raised
    e.process(quillo::test::sine(220, 48000, 0.9f));
    EXPECT_LT(quillo_engine_violao_agc_gain_db(e.h), -3.0f);  // a loud one is lowered
}

}  // namespace
