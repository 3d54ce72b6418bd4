#pragma once
// The guitar-reduction player of the SONG screen: has a file split into its two
// stems, loads them into the mixer and plays them with the guitar turned down.
// Every change of its state is published through stateChanged. UI thread only.
#include "features/song_playback/song_playback_mixer.h"
#include "features/song_separation/process_song_use_case.h"
#include "shared/shared_provider.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

struct SongPlaybackState {
    std::optional<Song> song;
    bool isPlaying = false;
    bool isLooping = false;
    double reductionIntensity = 0.0;

    bool operator==(const SongPlaybackState&) const = default;
};

class SongPlaybackController : public QObject {
    Q_OBJECT
public:
    SongPlaybackController(std::shared_ptr<SongPlaybackMixer> mixer, std::shared_ptr<ProcessSongUseCase> process,
                           QObject* parent = nullptr);

    const SongPlaybackState& state() const { return m_state; }
    SongPlaybackMixer& mixer() const { return *m_mixer; }

    // Publishes a placeholder (decoding), processes the file and publishes the
    // result; a ready song's stems are then loaded with the current intensity.
    // An input that cannot be read publishes a failed song with the reason.
    // Fails when the stems cannot be loaded (the ready song stays published).
    QFuture<void> loadAndProcess(const QString& path);
    // Starts (from the beginning) or un-pauses a ready song; nothing otherwise.
    // Throws when the stems are not loaded, leaving the state as it was.
    void play();
    void pause();
    void stop();
    // Applies to the voices the next play makes.
    void toggleLoop();
    void setReductionIntensity(double value);

signals:
    void stateChanged();

private:
    void publish(SongPlaybackState next);

    std::shared_ptr<SongPlaybackMixer> m_mixer;
    std::shared_ptr<ProcessSongUseCase> m_process;
    SongPlaybackState m_state;
};

// Both live while a shown screen watches them; disposing the mixer stops its
// voices and disposes its sounds (the engine keeps running).
SharedProvider<SongPlaybackMixer>& songPlaybackMixerProvider();
SharedProvider<SongPlaybackController>& songPlaybackControllerProvider();
// Tests: what the next controller processes files with (empty: the default
// chain of engines and the cache under <application support>).
void setSongProcessingFactory(std::function<std::shared_ptr<ProcessSongUseCase>()> make);

}  // namespace quillo::app
