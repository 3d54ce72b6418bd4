#pragma once
#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

// Level follower in dB with separate attack and release. Drives the sag of the
// drive models: the louder the playing, the less gain.
struct LevelEnvelope {
    float levelDb = -100.0f;
    float attack = 0.0f;
    float release = 0.0f;

    void prepare(float attackSeconds, float releaseSeconds, float sampleRate) noexcept
    {
        attack = coefficient(attackSeconds, sampleRate);
        release = coefficient(releaseSeconds, sampleRate);
        levelDb = -100.0f;
    }

    static float coefficient(float seconds, float sampleRate) noexcept
    {
        return std::exp(-1.0f / (seconds * sampleRate));
    }

    // Moves levelDb towards the level of x; returns the new level.
    float update(float x) noexcept
    {
        const float l = 20.0f * std::log10(std::max(1e-6f, std::fabs(x)));
        const float c = l > levelDb ? attack : release;
        levelDb = l + c * (levelDb - l);
        return levelDb;
    }
};

// A model's sag: the dB of gain taken off at a given envelope level.
struct SagLaw {
    float slope;
    float offsetDb;

    float sagDb(float levelDb, float ceilingDb) const noexcept
    {
        return std::clamp(slope * levelDb + offsetDb, 0.0f, ceilingDb);
    }
    float gain(float levelDb, float ceilingDb) const noexcept
    {
        return std::pow(10.0f, -sagDb(levelDb, ceilingDb) / 20.0f);
    }
};

}  // namespace quillo::dsp::nodes
