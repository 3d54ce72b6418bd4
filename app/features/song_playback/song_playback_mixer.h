#pragma once
// The two stems of a song as two sounds of the backing-track engine and, while
// they play, two voices: the guitar proxy turned down by the reduction
// intensity, the rest always at full level. UI thread only.
#include "features/song_audio/audio_playback_engine.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace quillo::app {

class SongPlaybackMixer {
public:
    // The engine defaults to the program's one.
    explicit SongPlaybackMixer(AudioPlaybackEngine* engine = nullptr);

    // The guitar's gain for an intensity: 0.4 + 0.6 × (1 − clamp(intensity, 0, 1)).
    static double guitarVolumeForIntensity(double intensity);

    // Starts the shared engine when it does not run (the preview player may have shut it down).
    void ensureInitialized();
    // Unloads what was loaded, then loads the guitar proxy, then the rest.
    QFuture<void> loadStems(const QString& guitarProxyPath, const QString& restPath);
    // Two new voices from the start, guitar first; voices of an earlier play are
    // stopped first. Throws when the stems are not loaded.
    void play(bool loop);
    void pause(bool paused);
    void stop();
    void unload();
    void setReductionIntensity(double value);
    void dispose() { unload(); }

    double intensity() const { return m_intensity; }
    bool hasStems() const { return m_guitarSound && m_restSound; }
    std::optional<VoiceHandle> guitarVoice() const { return m_guitarVoice; }
    std::optional<VoiceHandle> restVoice() const { return m_restVoice; }

private:
    AudioPlaybackEngine& engine() const;
    void applyIntensity();

    AudioPlaybackEngine* m_engine;
    std::optional<SoundId> m_guitarSound;
    std::optional<SoundId> m_restSound;
    std::optional<VoiceHandle> m_guitarVoice;
    std::optional<VoiceHandle> m_restVoice;
    double m_intensity = 0.0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // a load ending after the mixer is gone does nothing
};

}  // namespace quillo::app
