#pragma once
// Test takes closer to an acoustic guitar than a Karplus–Strong string: stiff
// (inharmonic) strings whose partials each ring and fade on their own, a pick's
// click on every note, strummed open chords, and a little body noise underneath.
// Deterministic: the same settings and seed give the same samples.
#include <cstdint>
#include <vector>

namespace quillo::test {

enum class GuitarStyle {
    kPlucked,   // single notes every 0.25–0.5 s across the neck, ringing on
    kStrummed,  // open chords every 0.5–1 s, the strings struck 6–10 ms apart
};

struct GuitarTake {
    GuitarStyle style = GuitarStyle::kPlucked;
    double seconds = 30;
    double sampleRate = 48000;
    uint32_t seed = 1;
    // Multiplies the strings' inharmonicity (partial n at n·f0·√(1 + B·n²), B about
    // 1e-5 on the trebles to 1e-4 on the low E); 10 gives very stiff strings.
    double stiffness = 1;
    // A slow pitch drift over the whole take, up and down by this many cents over
    // about 1.6 s (a hand bending the neck): 0 keeps every string in tune.
    double driftCents = 0;
};

// Peak near 0.5.
std::vector<float> guitarTake(const GuitarTake& take);

}  // namespace quillo::test
