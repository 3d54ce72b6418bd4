#pragma once
// Decodes an audio file by its content (WAV, FLAC, OGG/Vorbis/Opus, AIFF, MP3;
// the extension is never looked at) into interleaved stereo float samples,
// converted to the output rate. Safe on any thread.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillo::app {

// A sound that could not be decoded; the message carries the decoder's reason.
class SoundLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// outputRate 0 keeps the file's own rate. Throws SoundLoadError.
SoundBuffer decodeSoundFile(const QString& path, int outputRate);

// Converts interleaved stereo from one rate to another (libsamplerate). Throws SoundLoadError.
std::vector<float> convertStereoRate(const std::vector<float>& stereo, int fromRate, int toRate);

}  // namespace quillo::app
