// The real-time mix: no allocation or free on the audio thread, and a sum
// above full scale clamped, never wrapped.
#include "features/song_audio/voice_mixer.h"

#include "allocation_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillo::app {
namespace {

using Kind = VoiceCommand::Kind;

TEST(VoiceMixer, MixesLoopsPausesAndStopsWithoutTouchingTheHeap)
{
    VoiceMixer mixer;
    const std::vector<float> loud(2 * 100, 0.8f);   // stereo, 100 frames
    const std::vector<float> quiet(2 * 64, 0.1f);
    std::vector<float> out(2 * 256);
    // The fields are kind, slot, handle, samples and frame count. Slots 0 to 2 get handles 11, 12
    // and 13.
    ASSERT_TRUE(mixer.post({Kind::Start, 0, 11, loud.data(), 100}));
    ASSERT_TRUE(mixer.post({Kind::Start, 1, 12, loud.data(), 100}));
    ASSERT_TRUE(mixer.post({Kind::Start, 2, 13, quiet.data(), 64}));
    // The last field, 1.0, turns looping on for slot 2's voice.
    ASSERT_TRUE(mixer.post({Kind::SetLooping, 2, 13, nullptr, 0, 1.0f}));

    // From here to the end of the scope, both render and post are counted for heap allocations and
    // frees.
    test::AudioThreadScope guard;
    mixer.render(out.data(), 256);  // commands applied inside the guarded block
    // 0.8 + 0.8 + 0.1 = 1.7 is clamped, never wrapped.
    EXPECT_FLOAT_EQ(out[0], 1.0f) << "0.8 + 0.8 + 0.1 is clamped to full scale";
    EXPECT_FLOAT_EQ(out[2 * 150], 0.1f) << "the loud voices ended at frame 100, the looping one goes on";
    // endedHandle(slot) reports the handle of the voice that ended in that slot.
    EXPECT_EQ(mixer.endedHandle(0), 11u);

    mixer.post({Kind::SetVolume, 2, 13, nullptr, 0, 0.5f});
    mixer.post({Kind::SetVolume, 2, 99, nullptr, 0, 9.0f});  // another voice's handle: ignored
    mixer.render(out.data(), 16);
    // 0.1 × 0.5 = 0.05; the command for handle 99 changed nothing.
    EXPECT_FLOAT_EQ(out[0], 0.05f);
    mixer.post({Kind::SetPaused, 2, 13, nullptr, 0, 1.0f});
    mixer.render(out.data(), 16);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    mixer.post({Kind::StopAll});
    mixer.render(out.data(), 16);
    EXPECT_EQ(mixer.endedHandle(2), 13u);
    // Every command posted was applied by a render.
    EXPECT_EQ(mixer.consumedCommands(), mixer.postedCommands());
    EXPECT_EQ(guard.allocations(), 0);
    EXPECT_EQ(guard.frees(), 0);
}

TEST(VoiceMixer, AFullCommandRingRefusesInsteadOfOverwriting)
{
    VoiceMixer mixer;
    int accepted = 0;
    while (mixer.post({Kind::Stop, 0, 1}) && accepted < 10 * VoiceMixer::kQueueSize) ++accepted;
    EXPECT_EQ(accepted, VoiceMixer::kQueueSize);
    std::vector<float> out(2);
    // One render drains the ring, so posting works again.
    mixer.render(out.data(), 1);
    EXPECT_TRUE(mixer.post({Kind::Stop, 0, 1}));
}

// The control thread posts while the audio thread mixes: every command is
// taken exactly once (the ThreadSanitizer pass runs this one).
TEST(VoiceMixerConcurrency, CommandsPostedWhileMixingAreAllTaken)
{
    VoiceMixer mixer;
    const std::vector<float> sound(2 * 480, 0.5f);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> out(2 * 64);
        while (!done.load(std::memory_order_acquire)) mixer.render(out.data(), 64);
    });
    constexpr int kCommands = 20000;
    for (int i = 0; i < kCommands;) {
        const auto slot = i % VoiceMixer::kSlots;
        const VoiceCommand command = i % 2 == 0 ? VoiceCommand{Kind::Start, slot, std::uint64_t(i + 1), sound.data(), 480}
                                                : VoiceCommand{Kind::SetVolume, slot, std::uint64_t(i), nullptr, 0, 0.25f};
        // A refused post is retried after a yield, so exactly kCommands are accepted.
        if (mixer.post(command)) ++i;
        else std::this_thread::yield();
    }
    while (mixer.consumedCommands() < mixer.postedCommands()) std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_EQ(mixer.consumedCommands(), std::uint64_t(kCommands));
}

}  // namespace
}  // namespace quillo::app
