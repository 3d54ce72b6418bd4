#pragma once

namespace quillo::dsp {

// Direct-form-I second-order section, coefficients normalised by a0. A new
// section passes the signal unchanged.
struct Biquad {
    float sampleRate = 48000.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process(float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

// Audio-EQ cookbook designs. The design frequency is held at or below
// 0.49 × sample rate so that a cut-off above Nyquist can't make the section unstable.
struct BiquadDesign {
    enum Type : int { kLowPass = 0, kHighPass = 1, kPeaking = 2, kLowShelf = 3, kHighShelf = 4 };

    // Sets the five coefficients of `section` for its own sampleRate; the
    // memories are kept. Shelves use slope 1 whatever q is.
    static void make(Biquad& section, int type, double frequencyHz, double q, double gainDb) noexcept;
};

}  // namespace quillo::dsp
