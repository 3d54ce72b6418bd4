#pragma once
// The engine copy of an impulse response. The engine reads cabinet responses
// only as 48 kHz mono files of at most 8192 frames, so instead of refusing
// other files the library keeps the user's file as it is and makes a copy the
// engine can take: resampled to 48 kHz, mixed to mono, without its leading
// silence, cut to 8192 frames with a short fade, brought to the level of the
// built-in cabinets and written as 32-bit float. Bytes in, result out: nothing
// here touches a file, so it runs on any worker.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quillo::app {

inline constexpr std::int64_t kEngineIrRate = 48000;
inline constexpr std::int64_t kEngineIrMaxFrames = 8192;
// The energy norm of every copy made without the keep-level marker: the level
// of the built-in cabinets.
inline constexpr double kEngineIrEnergyNorm = 0.15855802946475925;

struct IrConversionResult {
    QByteArray bytes;  // the finished WAV; empty on failure
    QString error;     // why no copy was made; empty on success
    QStringList steps; // what was done, in order, for the item's detail
    double gainDb = 0.0;
    std::int64_t frames = 0;
    std::int64_t sourceSampleRate = 0;
    double trimmedMs = 0.0;
    bool truncated = false;  // the copy was cut and the cut was reported

    bool ok() const { return error.isEmpty(); }
};

IrConversionResult convertIrForEngine(const QByteArray& bytes);

// RIFF/WAVE, IEEE float, mono, 48 kHz, 44-byte header, samples as 32-bit floats.
QByteArray encodeFloat32MonoWav(const std::vector<double>& samples);

// A "qltm" chunk whose payload starts with "KEEPLVL1", before the "data"
// chunk: the tone clone has already set the level of this file.
bool hasCloneKeepLevelMarker(const QByteArray& bytes);

// Windowed-sinc (Kaiser, beta 9) conversion to 48 kHz in one pass, low-passed
// at 0.97 of the lower Nyquist frequency. A copy when the rate is already 48 kHz.
std::vector<double> resampleSinc(const std::vector<double>& samples, std::int64_t fromRate);

// Modified Bessel function of the first kind, order 0 (power series).
double besselI0(double x);

}  // namespace quillo::app
