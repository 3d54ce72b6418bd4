/*
 * Keeps a song's two stems as sounds on an AudioPlaybackEngine (the shared one by default) and,
 * while playing, as two voices. loadStems unloads first, then loads the guitar and then the rest
 * in sequence. Each step's continuation runs in the engine's thread. play requires both sounds.
 * applyIntensity derives the guitar gain from m_intensity and keeps the rest voice at 1. stop
 * forgets the voices; unload also disposes the sounds.
 */
#include "features/song_playback/song_playback_mixer.h"

#include "shared/future_result.h"

#include <QPromise>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillo::app {

SongPlaybackMixer::SongPlaybackMixer(AudioPlaybackEngine* engine) : m_engine(engine) {}

AudioPlaybackEngine& SongPlaybackMixer::engine() const
{
    // A null engine pointer resolves to the shared engine on every call.
    return m_engine ? *m_engine : AudioPlaybackEngine::shared();
}

double SongPlaybackMixer::guitarVolumeForIntensity(double intensity)
{
    // Examples: intensity 0 gives 1.0, 0.5 gives 0.7, 1 gives 0.4, and 2 clamps to 1 and gives
    // 0.4.
    return 0.4 + 0.6 * (1.0 - std::clamp(intensity, 0.0, 1.0));
}

void SongPlaybackMixer::ensureInitialized()
{
    if (!engine().isRunning()) engine().start();
}

// Failures are reported through the returned future, not thrown. Because unload runs first,
// hasStems is false for the whole load.
QFuture<void> SongPlaybackMixer::loadStems(const QString& guitarProxyPath, const QString& restPath)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    try {
        ensureInitialized();
        unload();
    } catch (...) {
        fail(std::current_exception());
        return future;
    }
    auto* context = &engine();
    // this is captured raw, so the weak copy of m_alive is checked before any member is written.
    engine().loadSound(guitarProxyPath).then(context, [this, alive = std::weak_ptr<int>(m_alive), promise, fail, context,
                                                       restPath](QFuture<SoundId> guitar) {
        try {
            const SoundId sound = takeResult(guitar);
            if (alive.expired()) throw std::runtime_error("O mixer foi descartado.");
            // Stored before the rest stem loads, so a failed rest load leaves only the guitar
            // sound set.
            m_guitarSound = sound;
        } catch (...) {
            return fail(std::current_exception());
        }
        // Starts only after the guitar stem succeeded; a guitar failure returns above without
        // loading this.
        engine().loadSound(restPath).then(context, [this, alive, promise, fail](QFuture<SoundId> rest) {
            try {
                const SoundId sound = takeResult(rest);
                if (alive.expired()) throw std::runtime_error("O mixer foi descartado.");
                m_restSound = sound;
                // The future completes without an error only once both sounds are stored.
                promise->finish();
            } catch (...) {
                fail(std::current_exception());
            }
        });
    });
    return future;
}

void SongPlaybackMixer::play(bool loop)
{
    // Throws before any voice is touched.
    if (!hasStems()) throw std::runtime_error("loadStems() precisa ser chamado antes de play().");
    stop();  // paused voices of an earlier play would otherwise linger unheard until the sounds go
    m_guitarVoice = engine().play(*m_guitarSound);
    m_restVoice = engine().play(*m_restSound);
    engine().setLooping(*m_guitarVoice, loop);
    engine().setLooping(*m_restVoice, loop);
    // Gives the new guitar voice its current gain; the rest voice goes to 1.
    applyIntensity();
}

void SongPlaybackMixer::pause(bool paused)
{
    // Does nothing when there are no voices.
    if (m_guitarVoice) engine().setPaused(*m_guitarVoice, paused);
    if (m_restVoice) engine().setPaused(*m_restVoice, paused);
}

void SongPlaybackMixer::stop()
{
    if (m_guitarVoice) engine().stop(*m_guitarVoice);
    if (m_restVoice) engine().stop(*m_restVoice);
    m_guitarVoice.reset();
    m_restVoice.reset();
}

void SongPlaybackMixer::unload()
{
    // When the engine is not running, the handles are forgotten without calling the engine.
    if (!engine().isRunning()) {
        // A shut-down engine has already discarded every sound and voice.
        m_guitarVoice.reset();
        m_restVoice.reset();
        m_guitarSound.reset();
        m_restSound.reset();
        return;
    }
    stop();
    if (m_guitarSound) engine().disposeSound(*m_guitarSound);
    if (m_restSound) engine().disposeSound(*m_restSound);
    m_guitarSound.reset();
    m_restSound.reset();
}

void SongPlaybackMixer::setReductionIntensity(double value)
{
    if (!std::isfinite(value)) return;  // NaN passes every clamp
    // The clamped value is stored even when there are no voices, and the next play applies it.
    m_intensity = std::clamp(value, 0.0, 1.0);
    applyIntensity();
}

void SongPlaybackMixer::applyIntensity()
{
    // Without a guitar voice nothing is set; the rest voice is reset to full level on each
    // application.
    if (!m_guitarVoice) return;
    engine().setVolume(*m_guitarVoice, float(guitarVolumeForIntensity(m_intensity)));
    if (m_restVoice) engine().setVolume(*m_restVoice, 1.0f);
}

}  // namespace quillo::app
