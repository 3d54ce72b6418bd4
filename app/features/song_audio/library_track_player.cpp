/*
 * Holds at most one loaded sound and one voice on the engine given at construction, or on the
 * shared engine when none is given. load starts the engine on first use, returns at once for the
 * path already loaded, and otherwise unloads and decodes, storing the id when the engine's future
 * resolves. play, pause and stop act on the current voice; unload also disposes the sound.
 */
#include "features/song_audio/library_track_player.h"

#include "shared/future_result.h"

#include <QPromise>

#include <memory>

namespace quillo::app {

LibraryTrackPlayer::LibraryTrackPlayer(AudioPlaybackEngine* engine) : m_engine(engine) {}

AudioPlaybackEngine& LibraryTrackPlayer::engine() const
{
    return m_engine ? *m_engine : AudioPlaybackEngine::shared();
}

void LibraryTrackPlayer::ensureInitialized()
{
    // Stays false if start throws, so the next call tries again; releaseSharedEngine clears it.
    if (m_engineReady) return;
    if (!engine().isRunning()) engine().start();
    m_engineReady = true;
}

QFuture<void> LibraryTrackPlayer::load(const QString& path)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    try {
        ensureInitialized();
        if (m_sound && m_loadedPath == path) {
            promise->finish();
            return future;
        }
        // The old sound goes before the new decode, so a failed load leaves nothing loaded.
        unload();
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
        return future;
    }
    // The weak pointer expires with the player, so a load finishing later fails the future instead
    // of writing into a destroyed player.
    engine().loadSound(path).then(&engine(), [this, alive = std::weak_ptr<int>(m_alive), promise, path](QFuture<SoundId> loaded) {
        try {
            if (alive.expired()) throw std::runtime_error("O player foi descartado.");
            m_sound = takeResult(loaded);
            m_loadedPath = path;
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void LibraryTrackPlayer::play()
{
    if (!m_sound) throw std::runtime_error("load() precisa ser chamado antes de play().");
    if (m_voice) engine().stop(*m_voice);
    m_voice = engine().play(*m_sound);
    engine().setLooping(*m_voice, false);
}

void LibraryTrackPlayer::pause()
{
    if (m_voice) engine().setPaused(*m_voice, true);
}

void LibraryTrackPlayer::stop()
{
    if (m_voice) engine().stop(*m_voice);
    m_voice.reset();
}

void LibraryTrackPlayer::unload()
{
    stop();
    if (m_sound) engine().disposeSound(*m_sound);
    m_sound.reset();
    m_loadedPath.reset();
}

void LibraryTrackPlayer::releaseSharedEngine()
{
    unload();
    if (engine().isRunning()) engine().shutDown();
    m_engineReady = false;
}

SharedProvider<LibraryTrackPlayer>& libraryTrackPlayerProvider()
{
    static SharedProvider<LibraryTrackPlayer> provider([](SharedProvider<LibraryTrackPlayer>::Ref& ref) {
        auto player = std::make_shared<LibraryTrackPlayer>();
        // Releasing the provider's reference unloads the track, stopping its voice and disposing
        // its sound.
        ref.onDispose([player] { player->dispose(); });
        return player;
    });
    return provider;
}

}  // namespace quillo::app
