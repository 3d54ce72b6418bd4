#pragma once
#include <array>
#include <limits>

#include "../audio_node.h"
#include "../linear_ramp.h"
#include "drive/drive_oversampler.h"

namespace quillo::dsp::nodes {

// A resistor feeding a pair of antiparallel diodes, solved per sub-sample at
// twice the rate, then scaled by the output level. Drive 1..10 sweeps the gain;
// above 10 it adds up to 3× more. Frames past maxBlockSize and channels past the
// second are left as they are. prepare on the control thread; the setters and
// process on the audio thread (the drive engine sets both targets before each block).
class KlonOverdriveNode final : public IAudioNode {
public:
    void prepare(const ProcessSpec& spec) override;
    void process(AudioBufferView& view) noexcept override;
    const char* name() const noexcept override { return "KlonOverdrive"; }

    // Each also retargets its 10 ms ramp; a changed value restarts the glide.
    void setDrive(float drive) noexcept;
    void setLevel(float level) noexcept;

    // Input gain for a drive value: 0.5714286 at drive 1, 40 at 10, 120 from 15 on.
    static float gainFor(float drive) noexcept;
    // The diode voltage v with v + Is·sinh(v / Vt) = u, found by safeguarded Newton
    // steps with bisection on [-2, 2], starting from `guess`.
    static float solveDiode(float u, float guess) noexcept;

private:
    float m_drive = 3.0f;
    float m_level = 0.7f;
    LinearRamp m_driveRamp;
    LinearRamp m_levelRamp;
    DriveOversampler m_oversampler;
    std::array<float, 2> m_clipVoltage{};  // last solution per channel: the next solve's start
    // gainFor of the last drive value seen: the drive rests far more often than
    // it glides, and a pow per sample is wasted on a value that has not moved.
    float m_gainDrive = std::numeric_limits<float>::quiet_NaN();  // NaN: nothing cached yet
    float m_gain = 0.0f;
};

}  // namespace quillo::dsp::nodes
