/*
 * Mixes without a device: start records the mixer and either runs a thread rendering one 10 ms
 * block per tick or, on the manual clock, waits for advance calls that append the mix to
 * m_recorded. stop clears the running flag, joins the thread and forgets the mixer, so render is
 * not called after it returns.
 */
#include "features/song_audio/null_audio_output.h"

#include "features/song_audio/voice_mixer.h"

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace quillo::app {

bool NullAudioOutput::selectedByEnvironment()
{
    return qEnvironmentVariable("QUILLO_AUDIO_HOST") == QLatin1String("virtual");
}

NullAudioOutput::NullAudioOutput(Clock clock, int sampleRate) : m_clock(clock), m_sampleRate(sampleRate) {}

NullAudioOutput::~NullAudioOutput() { stop(); }

int NullAudioOutput::start(VoiceMixer& mixer)
{
    stop();
    m_mixer = &mixer;
    m_framesMixed = 0;
    if (m_clock == Clock::RealTime) {
        m_running = true;
        m_thread = std::thread([this] {
            // At 48000 Hz the period is 480 frames, a stereo block of 960 floats, matching the 10
            // ms tick.
            const int period = m_sampleRate / 100;
            std::vector<float> block(std::size_t(period) * 2);
            auto next = std::chrono::steady_clock::now();
            while (m_running.load(std::memory_order_acquire)) {
                m_mixer->render(block.data(), period);
                m_framesMixed.fetch_add(period, std::memory_order_relaxed);
                // Sleeping until a deadline that advances by a fixed step keeps the average pace
                // at one block per 10 ms even when a render runs long.
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    return m_sampleRate;
}

void NullAudioOutput::stop()
{
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
    m_mixer = nullptr;
}

void NullAudioOutput::advance(int frames)
{
    if (!m_mixer || m_clock != Clock::Manual || frames <= 0) return;
    const auto offset = m_recorded.size();
    // Two floats per stereo frame: advancing 100 frames appends 200 samples.
    m_recorded.resize(offset + std::size_t(frames) * 2);
    m_mixer->render(m_recorded.data() + offset, frames);
}

}  // namespace quillo::app
