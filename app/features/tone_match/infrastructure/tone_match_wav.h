#pragma once
// The WAV codec of tone and effect matching.
//
// The reader turns a reference recording (or the start of a cabinet response)
// into one mono float signal at the file's own rate: 16-, 24- and 32-bit PCM
// and 32- and 64-bit float, any channel count, channels averaged. It walks the
// chunks itself so that a damaged or hostile file gets one of a few short
// Portuguese messages, never a crash, and so that reading a long file stops
// after the frames the caller asked for: a file picked by mistake costs at
// most maxSeconds of samples in memory, whatever its size.
//
// The writer stores an impulse response as a mono 32-bit float WAV at 48 kHz,
// optionally marked with the keep-level chunk ("qltm", "KEEPLVL1") between
// "fmt " and "data"; the tone library then keeps the file's level instead of
// normalising it.
//
// Everything is static and holds no state, so any thread may call it.
#include <QByteArray>
#include <QString>

#include <span>
#include <stdexcept>
#include <vector>

namespace quillo::app {

struct ToneMatchAudio {
    std::vector<float> samples;  // mono, nominally -1..1
    double sampleRate = 0.0;     // Hz, as the format chunk declares it
};

// A file the reader refuses; what() is the Portuguese text shown to the user.
class ToneMatchWavException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// A file that cannot be opened, read or written; what() is "<step> <path>: <system text>".
class ToneMatchFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ToneMatchWav {
public:
    static constexpr double kDefaultMaxSeconds = 300.0;

    static constexpr const char* kNotWav = "O arquivo não é um WAV.";
    static constexpr const char* kNoFormat = "WAV sem cabeçalho de formato.";
    static constexpr const char* kNoData = "WAV sem áudio (bloco data).";
    static constexpr const char* kCutHeader = "WAV danificado (cabeçalho cortado).";
    // "Formato de WAV não suportado (<bits> bits, tipo <format>)."
    static std::string unsupportedFormat(int bits, int format);

    // Reads the chunk headers and at most round(maxSeconds × rate) frames of the
    // data chunk. Throws ToneMatchWavException for a refused file and
    // ToneMatchFileError when the file cannot be read.
    static ToneMatchAudio read(const QString& path, double maxSeconds = kDefaultMaxSeconds);
    // The same rules over bytes already in memory.
    static ToneMatchAudio decode(const QByteArray& bytes, double maxSeconds = kDefaultMaxSeconds);

    // The file laid out by encodeFloatMono, written through a temporary file,
    // flushed to disk and renamed over `path`. Throws ToneMatchFileError; an
    // existing file of that name is then unchanged.
    static void writeFloatMono(const QString& path, std::span<const float> samples, bool keepLevel = false);
    // 44 bytes of header (60 with the keep-level chunk), then the samples as
    // 32-bit IEEE floats, declared as mono at 48000 Hz.
    static QByteArray encodeFloatMono(std::span<const float> samples, bool keepLevel = false);
};

}  // namespace quillo::app
