#pragma once
// Decodes an audio file by its content (WAV, FLAC, OGG/Vorbis/Opus, AIFF, MP3;
// the extension is never looked at) into interleaved stereo float samples,
// converted to the output rate. Safe on any thread.
//
// Memory follows what is kept, never what a header claims: the file is read in
// pieces of a few thousand frames, first to count and check it, then into a
// buffer sized from that count. Rates and lengths no backing track has are
// refused before anything is sized from them.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillo::app {

// Rates a backing track can have: telephone quality up to the highest studio rate.
constexpr int kLowestTrackRate = 8000;
constexpr int kHighestTrackRate = 384000;
// The longest backing track accepted: a whole live set is not one track.
constexpr std::int64_t kLongestTrackSeconds = 3600;

// A sound that could not be decoded. The message names the file by its own
// name (not its folder) and says why in Portuguese; reason() is the why alone.
class SoundLoadError : public std::runtime_error {
public:
    SoundLoadError(const QString& path, const QString& reason);
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// Immutable once made: the mixer reads it from the audio thread.
struct SoundBuffer {
    std::vector<float> samples;  // interleaved left/right
    std::int64_t frames = 0;
    int sampleRate = 0;
    // The file's own length, before rate conversion rounds it.
    std::int64_t sourceFrames = 0;
    int sourceRate = 0;
    std::int64_t lengthMicros() const { return sourceRate > 0 ? sourceFrames * 1000000 / sourceRate : 0; }
};

// What a whole read of the file found, with nothing kept.
struct SoundProbe {
    std::int64_t frames = 0;  // at least one
    int sampleRate = 0;
    int channels = 0;
    std::int64_t lengthMicros() const { return sampleRate > 0 ? frames * 1000000 / sampleRate : 0; }
};

// Reads the whole file and checks it plays (a rate and length a track can
// have, at least one frame, not cut short). Throws SoundLoadError.
SoundProbe probeSoundFile(const QString& path);

// outputRate 0 keeps the file's own rate. Throws SoundLoadError.
SoundBuffer decodeSoundFile(const QString& path, int outputRate);

}  // namespace quillo::app
