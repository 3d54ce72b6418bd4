#pragma once
// Files the library screens' tests import: WAV impulse responses written by
// libsndfile, a writer that is not ours.
#include <QString>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace quillo::app::test {

inline void writeFloatWav(const QString& path, const std::vector<float>& samples, int rate = 48000)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

}  // namespace quillo::app::test
