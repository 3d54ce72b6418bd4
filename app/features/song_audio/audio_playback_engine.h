#pragma once
// The one backing-track sound engine of the program. It loads audio files as
// sounds (decoded off the UI thread, converted to the output rate) and plays a
// sound as a voice named by a handle. Handles and sound ids are never reused,
// so a stale one is simply ignored. Backing tracks never pass through the rig's
// engine: they play on the sound server's default output in a stream of their own.
//
// UI thread only, except that the mix runs on the output's own thread.
#include "features/song_audio/audio_output.h"
#include "features/song_audio/sound_decoder.h"
#include "features/song_audio/voice_mixer.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillo::app {

class AudioPlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SoundId = std::uint64_t;
using VoiceHandle = std::uint64_t;

class AudioPlaybackEngine : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    explicit AudioPlaybackEngine(OutputFactory makeOutput, QObject* parent = nullptr);
    ~AudioPlaybackEngine() override;

    // The program's one engine: the null backend on real time when
    // QUILLO_AUDIO_HOST=virtual, else the system's sound output.
    static AudioPlaybackEngine& shared();
    static OutputFactory programOutput();
    // Tests: replaces the program's engine (the old one is shut down).
    static void replaceShared(OutputFactory makeOutput);

    // Starting a running engine first shuts it down. Throws AudioPlaybackError
    // with the output's message when no output answers.
    void start();
    // Discards every sound and voice.
    void shutDown();
    bool isRunning() const { return m_output != nullptr; }
    int outputRate() const { return m_outputRate; }
    AudioOutput* output() const { return m_output.get(); }

    // Decodes in the background; the future fails with SoundLoadError, or with
    // AudioPlaybackError when the engine is not running or stopped meanwhile.
    QFuture<SoundId> loadSound(const QString& path);
    // The length of a loaded sound in microseconds.
    std::int64_t soundLengthMicros(SoundId sound) const;
    // Stops the sound's voices and releases it: its samples go as soon as the
    // mixer has taken the stops (within one output period), not at the next call.
    void disposeSound(SoundId sound);

    // Decoded sounds still in memory: loaded ones and released ones the mixer may still read.
    std::size_t heldSounds() const { return m_sounds.size() + m_retired.size(); }

    // A new voice from the start: volume 1, not paused, not looping.
    VoiceHandle play(SoundId sound);
    void stop(VoiceHandle voice);
    void setPaused(VoiceHandle voice, bool paused);
    void setLooping(VoiceHandle voice, bool looping);
    void setVolume(VoiceHandle voice, float gain);

private:
    struct VoiceEntry {
        int slot;
        SoundId sound;
    };
    struct Retired {
        std::shared_ptr<const SoundBuffer> buffer;
        std::uint64_t afterCommand;
    };

    void finishLoad(QPromise<SoundId>& promise, std::uint64_t generation, std::shared_ptr<const SoundBuffer> buffer,
                    std::exception_ptr error);
    void requireRunning() const;
    void post(const VoiceCommand& command);
    int freeSlot();
    void collectRetired();
    void retire(std::shared_ptr<const SoundBuffer> buffer);
    void releaseMemory();
    const VoiceEntry* findVoice(VoiceHandle voice);

    OutputFactory m_makeOutput;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<VoiceMixer> m_mixer;
    int m_outputRate = 0;
    std::uint64_t m_generation = 0;  // raised by each start and shut-down
    std::uint64_t m_nextId = 1;      // sounds and voices share it: never reused
    std::map<SoundId, std::shared_ptr<const SoundBuffer>> m_sounds;
    std::map<VoiceHandle, VoiceEntry> m_voices;
    std::vector<Retired> m_retired;
    QTimer m_collect;  // frees retired sounds once the mixer is done with them
};

}  // namespace quillo::app
