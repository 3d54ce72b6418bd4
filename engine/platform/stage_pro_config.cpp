/*
 * Converts the application's flat float block into a StageProConfig and writes that config to the
 * driver log. parseStageConfig reads 16 header floats, then 16 floats for each output. Each float
 * becomes a flag, a rounded and clamped integer, or a clamped float that falls back to a default
 * when it is not finite; the helpers in the anonymous namespace hold those conversion rules. If
 * the block is too short for the requested output count, the count is cut back to the outputs
 * fully present. logStageConfig only reads the parsed struct, and it prints per-output lines only
 * while the stage is on.
 */
#include "stage_pro_config.h"

#include <algorithm>
#include <cmath>

#include "driver_log.h"

namespace quillo::dsp::platform {

namespace {
// Any value at or above 0.5 is true; NaN compares false, so a NaN flag reads as off.
bool flag(float x) noexcept { return x >= 0.5f; }

// (int)(x + 0.5), clamped; a value that is not a number counts as the low end.
int32_t roundedInt(float x, int32_t lo, int32_t hi) noexcept
{
    const float v = x + 0.5f;
    // Written as a negated >= so that NaN also lands on lo; for example, x = 2.6 gives v = 3.1,
    // which casts to 3.
    if (!(v >= static_cast<float>(lo))) return lo;
    // Values at or beyond hi + 1 return hi before the cast, so a huge float never reaches the int
    // conversion.
    if (v >= static_cast<float>(hi) + 1.0f) return hi;
    return std::clamp(static_cast<int32_t>(v), lo, hi);
}

// floor(x + 0.5) without a range: a return input may be any channel or -1.
int32_t flooredInt(float x) noexcept
{
    const float v = std::floor(x + 0.5f);
    // NaN, infinities and magnitudes of 1e9 or more become -1, meaning no return input; for
    // example, 3.4 floors 3.9 to 3.
    if (!(std::fabs(v) < 1.0e9f)) return -1;
    return static_cast<int32_t>(v);
}

// Truncates toward zero; NaN or magnitudes of 2e9 or more give 0, which keeps the cast inside
// int32 range.
int32_t truncatedInt(float x) noexcept
{
    if (!(std::fabs(x) < 2.0e9f)) return 0;
    return static_cast<int32_t>(x);
}

// A non-finite value keeps the default; others are clamped.
float clamped(float x, float lo, float hi, float fallback) noexcept
{
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}
}  // namespace

StageProConfig parseStageConfig(const float* b, int32_t count) noexcept
{
    StageProConfig c;
    // Fewer than 16 floats means the header is incomplete, so every field keeps its default and
    // the stage stays off.
    if (b == nullptr || count < 16) return c;
    c.on = flag(b[0]);
    c.sumTrimDb = clamped(b[1], -12.0f, 0.0f, -6.0f);
    // Clamped to 0..8 here; the block-length check below may lower it further.
    c.outputCount = roundedInt(b[2], 0, StageProConfig::kMaxOutputs);
    c.clickOn = flag(b[3]);
    c.bpm = clamped(b[4], 20.0f, 320.0f, 120.0f);
    c.beatsPerBar = roundedInt(b[5], 1, 16);
    c.subdivision = roundedInt(b[6], 1, 4);
    c.accent = flag(b[7]);
    c.clickSound = roundedInt(b[8], 0, 1);
    c.returnInputL = flooredInt(b[9]);
    c.returnInputR = flooredInt(b[10]);
    c.clickRestartToken = truncatedInt(b[11]);
    for (int32_t i = 0; i < c.outputCount; ++i) {
        // Output i occupies floats 16*i+16 through 16*i+31, so it needs count >= 16*i+32. For
        // example, count 40 with outputCount 3 keeps output 0 (needs 32) and stops at output 1
        // (needs 48), leaving outputCount 1.
        if (count < 16 * i + 32) {
            c.outputCount = i;
            break;
        }
        const float* o = b + 16 * i + 16;
        StageOutput& out = c.outputs[i];
        out.firstChannel = roundedInt(o[0], 0, 63);
        out.channelCount = roundedInt(o[1], 1, 2);
        out.role = roundedInt(o[2], 0, 2);
        out.mode = roundedInt(o[3], 0, 4);
        out.levelDb = clamped(o[4], -100.0f, 12.0f, 0.0f);
        out.guitarDb = clamped(o[5], -100.0f, 12.0f, 0.0f);
        // A click or return level that is not finite falls back to -100 dB, the same as the struct
        // default.
        out.clickDb = clamped(o[6], -100.0f, 12.0f, -100.0f);
        out.returnDb = clamped(o[7], -100.0f, 12.0f, -100.0f);
        out.invertPhase = flag(o[8]);
        out.eqOn = flag(o[9]);
        out.lowCutHz = clamped(o[10], 0.0f, 1000.0f, 0.0f);
        out.highCutHz = clamped(o[11], 0.0f, 20000.0f, 0.0f);
        out.lowGainDb = clamped(o[12], -15.0f, 15.0f, 0.0f);
        out.midGainDb = clamped(o[13], -15.0f, 15.0f, 0.0f);
        out.midHz = clamped(o[14], 200.0f, 8000.0f, 1000.0f);
        out.highGainDb = clamped(o[15], -15.0f, 15.0f, 0.0f);
    }
    return c;
}

void logStageConfig(const StageProConfig& c)
{
    // Return inputs are printed 1-based, so a missing input (-1) prints as 0.
    driverLog("STAGE_PRO config: %s saidas=%d click=%s bpm=%.2f retorno=%d/%d", c.on ? "LIGADO" : "desligado",
              c.outputCount, c.clickOn ? "on" : "off", static_cast<double>(c.bpm), c.returnInputL + 1,
              c.returnInputR + 1);
    if (!c.on) return;
    for (int32_t i = 0; i < c.outputCount; ++i) {
        const StageOutput& o = c.outputs[i];
        driverLog("STAGE_PRO saida%d canais=%d-%d funcao=%d modo=%d nivel=%.1f guitarra=%.1f click=%.1f "
                  "retorno=%.1f fase=%s eq=%s",
                  i + 1, o.firstChannel + 1, o.firstChannel + o.channelCount, o.role, o.mode,
                  static_cast<double>(o.levelDb), static_cast<double>(o.guitarDb), static_cast<double>(o.clickDb),
                  static_cast<double>(o.returnDb), o.invertPhase ? "invertida" : "normal", o.eqOn ? "on" : "off");
    }
}

}  // namespace quillo::dsp::platform
