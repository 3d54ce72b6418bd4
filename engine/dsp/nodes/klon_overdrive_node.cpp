/*
 * Models a diode clipper at twice the base rate. Each block is upsampled, and for every base frame
 * the drive and level ramps advance once. The drive becomes an input gain, cached until the drive
 * moves. Each sub-sample is scaled by that gain, solved for the diode voltage, scaled by the level
 * and anti-aliased, and the decimated result replaces the input frames. The per-channel clip
 * voltage carries from one solve to the next as its starting guess.
 */
#include "klon_overdrive_node.h"

#include <algorithm>
#include <cmath>

namespace quillo::dsp::nodes {

namespace {
constexpr double kSaturationCurrent = 5.04e-6;
constexpr double kThermalVoltage = 0.02585;
constexpr double kCurrentOverVoltage = 1.94970984e-4;  // kSaturationCurrent / kThermalVoltage
}  // namespace

void KlonOverdriveNode::prepare(const ProcessSpec& spec)
{
    const auto sr = static_cast<float>(spec.sampleRate);
    m_driveRamp.length = LinearRamp::lengthFor(sr, 10.0f);
    m_levelRamp.length = LinearRamp::lengthFor(sr, 10.0f);
    m_driveRamp.snap(m_drive);
    m_levelRamp.snap(m_level);
    m_oversampler.prepare(2, spec.sampleRate, spec.maxBlockSize);
    m_clipVoltage = {};
}

void KlonOverdriveNode::setDrive(float drive) noexcept
{
    if (!std::isfinite(drive)) return;
    m_drive = drive;
    m_driveRamp.retarget(drive);
}

void KlonOverdriveNode::setLevel(float level) noexcept
{
    if (!std::isfinite(level)) return;
    m_level = level;
    m_levelRamp.retarget(level);
}

float KlonOverdriveNode::gainFor(float drive) noexcept
{
    // t maps drive 1..10 onto 0..1. For example, drive 5.5 gives t = 0.5 and gain = sqrt(70) ·
    // 0.5714286 ≈ 4.78.
    const float t = std::clamp((drive - 1.0f) / 9.0f, 0.0f, 1.0f);
    float gain = std::pow(70.0f, t) * 0.5714286f;
    // The extra factor reaches 3 at drive 15 and stays there, giving 40 · 3 = 120.
    if (drive > 10.0f) gain *= std::pow(3.0f, std::min(drive - 10.0f, 5.0f) / 5.0f);
    return gain;
}

float KlonOverdriveNode::solveDiode(float u, float guess) noexcept
{
    const double target = u;
    // sinh and cosh from one exponential: half the transcendental work of the
    // solve, which runs for every sub-sample of both channels.
    auto evaluate = [target](double v, double& f, double& df) {
        // The exponent is clamped to ±80 so exp cannot overflow a double, which keeps f and df
        // finite at the ends of the bracket.
        const double a = std::clamp(v / kThermalVoltage, -80.0, 80.0);
        const double e = std::exp(a);
        const double inverse = 1.0 / e;
        f = v + kSaturationCurrent * (0.5 * (e - inverse)) - target;
        df = 1.0 + kCurrentOverVoltage * (0.5 * (e + inverse));
    };
    double lo = -2.0, hi = 2.0;
    double v = std::clamp(static_cast<double>(guess), lo, hi);
    double dx = hi - lo, dxOld = dx;
    double f = 0.0, df = 1.0;
    evaluate(v, f, df);
    for (int i = 0; i < 48; ++i) {
        // A bisection step is taken when the Newton step would land outside [lo, hi] or would not
        // shrink faster than half the step before last.
        if (((v - hi) * df - f) * ((v - lo) * df - f) > 0.0 || std::fabs(2.0 * f) > std::fabs(dxOld * df)) {
            dxOld = dx;
            dx = 0.5 * (hi - lo);
            v = lo + dx;
            if (v == lo) break;
        } else {
            dxOld = dx;
            dx = f / df;
            const double previous = v;
            v -= dx;
            if (v == previous) break;
        }
        if (std::fabs(dx) < 1e-6) break;
        evaluate(v, f, df);
        // f rises with v, so a negative f puts the root above v and the bracket closes in from
        // below.
        if (f < 0.0) lo = v;
        else hi = v;
    }
    return static_cast<float>(v);
}

void KlonOverdriveNode::process(AudioBufferView& view) noexcept
{
    const int32_t n = std::clamp(view.numFrames, 0, m_oversampler.maxBlockSize());
    const int32_t channels = std::clamp(view.numChannels, 0, 2);
    for (int32_t c = 0; c < channels; ++c) m_oversampler.upsample(c, view.channel(c), n);

    for (int32_t k = 0; k < n; ++k) {
        const float drive = m_driveRamp.advance();
        if (drive != m_gainDrive) {
            m_gainDrive = drive;
            m_gain = gainFor(drive);
        }
        const float gain = m_gain;
        const float level = m_levelRamp.advance();
        for (int32_t c = 0; c < channels; ++c) {
            float* w = m_oversampler.work(c) + 2 * k;
            float& clip = m_clipVoltage[static_cast<size_t>(c)];
            for (int32_t j = 0; j < 2; ++j) {
                clip = solveDiode(gain * w[j], clip);
                w[j] = m_oversampler.antiAlias(c, clip / 0.4f * level);
            }
        }
    }
    for (int32_t c = 0; c < channels; ++c) {
        float* out = view.channel(c);
        for (int32_t k = 0; k < n; ++k) out[k] = m_oversampler.decimated(c, k);
    }
}

}  // namespace quillo::dsp::nodes
