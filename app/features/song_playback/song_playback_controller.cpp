/*
 * Drives the song screen's player. loadAndProcess publishes a decoding placeholder and passes the
 * path to the processing use case. It then publishes the song that comes back, or a failed copy of
 * the placeholder. For a ready song with both stem paths, it loads those stems into the mixer and
 * applies the current intensity. The playback methods act on the mixer first and then publish a
 * changed copy of m_state. The two providers build a mixer and a controller that holds a lease on
 * that mixer.
 */
#include "features/song_playback/song_playback_controller.h"

#include "shared/future_result.h"

#include <QPromise>

#include <algorithm>
#include <cmath>

namespace quillo::app {

SongPlaybackController::SongPlaybackController(std::shared_ptr<SongPlaybackMixer> mixer,
                                               std::shared_ptr<ProcessSongUseCase> process, QObject* parent)
    : QObject(parent), m_mixer(std::move(mixer)), m_process(std::move(process))
{
}

// The comparison uses the defaulted operator== on every field, so a call that changes nothing
// emits nothing. For example, pausing a player that is already paused emits no signal. m_state is
// replaced before the signal is emitted, so slots read the new state.
void SongPlaybackController::publish(SongPlaybackState next)
{
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

// The returned future belongs to a separate promise. It finishes only after processing has ended
// and, for a ready song, after the stems have loaded.
QFuture<void> SongPlaybackController::loadAndProcess(const QString& path)
{
    Song placeholder;
    placeholder.inputPath = path;
    placeholder.status = SongProcessingStatus::decoding;
    placeholder.separationIsApproximation = true;
    // Starts from the current state, so isLooping and reductionIntensity carry over to the new
    // file; only the song and isPlaying change.
    SongPlaybackState next = m_state;
    next.song = placeholder;
    next.isPlaying = false;
    publish(next);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    // The continuation runs in this object's thread. The placeholder is captured by value, so a
    // failure keeps its input path.
    m_process->call(path).then(this, [this, promise, placeholder](QFuture<Song> processed) {
        Song song;
        try {
            song = takeResult(processed);
        } catch (...) {
            // An unreadable input: shown as a failed song rather than an endless "Carregando arquivo...".
            song = placeholder.copyWith(SongProcessingStatus::failed, {.errorMessage = failureText(std::current_exception())});
        }
        // Reads m_state again instead of reusing the earlier copy, so a loop or intensity change
        // made during processing is kept.
        SongPlaybackState next = m_state;
        next.song = song;
        publish(next);
        // A failed song, or a ready song missing either stem path, ends the future without an
        // exception. Only a failed stem load reports an error.
        if (song.status != SongProcessingStatus::ready || !song.guitarProxyStemPath || !song.restStemPath) {
            promise->finish();
            return;
        }
        m_mixer->loadStems(*song.guitarProxyStemPath, *song.restStemPath).then(this, [this, promise](QFuture<void> loaded) {
            try {
                loaded.waitForFinished();  // rethrows the load's failure
                if (loaded.isCanceled()) throw std::runtime_error("A operação foi cancelada.");
                // Uses the intensity held in m_state when the load completes, so a value set while
                // the stems were loading is the one applied.
                m_mixer->setReductionIntensity(m_state.reductionIntensity);
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // Reached on both paths; on failure the exception has already been set.
            promise->finish();
        });
    });
    return future;
}

void SongPlaybackController::play()
{
    // When not playing, the mixer creates new voices from the start with the current loop flag.
    // When already playing, the existing voices are un-paused. If the mixer throws, nothing is
    // published.
    if (!m_state.song || m_state.song->status != SongProcessingStatus::ready) return;
    if (!m_state.isPlaying)
        m_mixer->play(m_state.isLooping);
    else
        m_mixer->pause(false);
    SongPlaybackState next = m_state;
    next.isPlaying = true;
    publish(next);
}

void SongPlaybackController::pause()
{
    // With no voices, the mixer does nothing and only the state changes.
    m_mixer->pause(true);
    SongPlaybackState next = m_state;
    next.isPlaying = false;
    publish(next);
}

void SongPlaybackController::stop()
{
    // The mixer drops its voice handles, so the next play creates new ones.
    m_mixer->stop();
    SongPlaybackState next = m_state;
    next.isPlaying = false;
    publish(next);
}

// Changes only the state. The mixer receives the flag at the next m_mixer->play, so voices already
// sounding keep their looping.
void SongPlaybackController::toggleLoop()
{
    SongPlaybackState next = m_state;
    next.isLooping = !next.isLooping;
    publish(next);
}

void SongPlaybackController::setReductionIntensity(double value)
{
    // Infinity and NaN are dropped with no publish. An in-range example: 1.7 clamps to 1.0, which
    // gives a guitar gain of 0.4.
    if (!std::isfinite(value)) return;
    const double v = std::clamp(value, 0.0, 1.0);
    m_mixer->setReductionIntensity(v);
    SongPlaybackState next = m_state;
    next.reductionIntensity = v;
    publish(next);
}

namespace {
// Holds the factory in a function-local static. It stays empty until setSongProcessingFactory is
// called, and while empty the controller provider builds the default use case.
std::function<std::shared_ptr<ProcessSongUseCase>()>& processingFactory()
{
    static std::function<std::shared_ptr<ProcessSongUseCase>()> make;
    return make;
}
}  // namespace

// Read only when a controller is built, so it affects controllers created after the call.
void setSongProcessingFactory(std::function<std::shared_ptr<ProcessSongUseCase>()> make)
{
    processingFactory() = std::move(make);
}

SharedProvider<SongPlaybackMixer>& songPlaybackMixerProvider()
{
    // Each instance uses the default engine. Its dispose, which unloads the sounds, is registered
    // with the provider's ref.
    static SharedProvider<SongPlaybackMixer> provider([](SharedProvider<SongPlaybackMixer>::Ref& ref) {
        auto mixer = std::make_shared<SongPlaybackMixer>();
        ref.onDispose([mixer] { mixer->dispose(); });
        return mixer;
    });
    return provider;
}

SharedProvider<SongPlaybackController>& songPlaybackControllerProvider()
{
    static SharedProvider<SongPlaybackController> provider([](SharedProvider<SongPlaybackController>::Ref& ref) {
        // The lease is held in a shared_ptr so the dispose lambda can release it. The controller
        // receives the mixer value from that lease.
        auto mixer = std::make_shared<SharedProvider<SongPlaybackMixer>::Lease>(songPlaybackMixerProvider().watch());
        ref.onDispose([mixer] { mixer->release(); });  // the mixer goes when nothing else watches it
        auto process = processingFactory() ? processingFactory()()
                                           : std::make_shared<ProcessSongUseCase>(SeparationEngineSelector::defaultChain(),
                                                                                  SeparationCache());
        return std::make_shared<SongPlaybackController>(mixer->value(), process);
    });
    return provider;
}

}  // namespace quillo::app
