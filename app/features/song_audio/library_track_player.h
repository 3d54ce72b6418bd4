#pragma once
// Plays one library track unchanged (the SONG screen's transport and the show
// songs sheet's preview) through the program's one backing-track engine.
// UI thread only.
#include "features/song_audio/audio_playback_engine.h"
#include "shared/shared_provider.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace quillo::app {

class LibraryTrackPlayer {
public:
    // The engine defaults to the program's one.
    explicit LibraryTrackPlayer(AudioPlaybackEngine* engine = nullptr);

    // Makes `path` the loaded file; the same path already loaded changes nothing.
    // Fails with the decoder's error, leaving nothing loaded.
    QFuture<void> load(const QString& path);
    // A new voice of the loaded sound from the beginning, not looping. The voice
    // it replaces is stopped (a paused one would otherwise linger unheard).
    void play();
    void pause();
    void stop();
    void unload();
    void ensureInitialized();
    // Unloads and shuts the engine down, so the song player starts it afresh.
    void releaseSharedEngine();
    void dispose() { unload(); }

    bool isLoaded() const { return m_sound.has_value(); }
    std::optional<QString> loadedPath() const { return m_loadedPath; }
    std::optional<VoiceHandle> currentVoice() const { return m_voice; }

private:
    AudioPlaybackEngine& engine() const;

    AudioPlaybackEngine* m_engine;
    std::optional<SoundId> m_sound;
    std::optional<VoiceHandle> m_voice;
    std::optional<QString> m_loadedPath;
    bool m_engineReady = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // a load finishing after the player is gone does nothing
};

// The one player of the running program, alive while a screen watches it.
SharedProvider<LibraryTrackPlayer>& libraryTrackPlayerProvider();

}  // namespace quillo::app
