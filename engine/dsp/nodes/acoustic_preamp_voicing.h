#pragma once
#include <array>
#include <cstdint>

namespace quillo::dsp::nodes::preamp {

// One row per guitar model (the application sends its guitar model number as
// the voicing index). Row 0 is neutral.
inline constexpr int32_t kVoicingCount = 8;
inline constexpr int32_t kVoicingColumns = 32;
using VoicingRow = std::array<float, kVoicingColumns>;

// Columns of a voicing row. Peaking band b (0..6) is {Hz, q, dB} at 3 × b.
enum VoicingColumn : int32_t {
    kColBands = 0,            // seven peaking bands, three columns each
    kColShelfHz = 21,
    kColShelfDb = 22,
    kColLowPassHz = 23,
    kColBlendPickup1 = 24,    // blend for pickup positions 1, 2, 3 at 24, 25, 26
    kColDrive = 27,           // saturation drive, 0 = none
    kColEvenAmount = 28,      // saturation even-order amount
    kColTransient = 29,       // attack softening amount
    kColHighDecayMs = 30,     // high band falls 60 dB in this time after an attack
    kColLowPassQ = 31,
};

// clang-format off
inline constexpr std::array<VoicingRow, kVoicingCount> kVoicingTable = {{
    // band 1          band 2          band 3          band 4          band 5          band 6          band 7           shelf        low-pass blend 1/2/3     drive/even  trans/decay  lp q
    {1000, 1, 0,      1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     1000, 1, 0,      8000, 0,     20000,   0.5f, 0.8f, 1, 0, 0,        0, 0,        0.707f},
    {102, 8, 6,       193, 6, 4,      326, 5, 1.5f,   390, 5, 1,      500, 1, -2,     1000, 1, 0,     2500, 1.5f, -3.5f, 8000, 0.5f, 9500,    0.5f, 0.8f, 1, 0, 0,        0, 0,        0.707f},
    {112, 5, 3.8f,    215, 6, 2.5f,   1800, 3, 1,     1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     3500, 1.8f, -4.5f, 8000, 4,     16000,   0.5f, 0.8f, 1, 0, 0,        0, 0,        0.707f},
    {99, 16, 3,       184, 12, 2.5f,  351, 16, 2,     400, 1.2f, 4,   1000, 1, 0,     1000, 1, 0,     2800, 1.5f, -3.5f, 8000, -1.5f, 7500,    0.5f, 0.8f, 1, 0, 0,        0, 0,        0.707f},
    {101, 19, 4,      188, 13, 2.5f,  368, 20, 1.5f,  180, 1.5f, 3.5f, 1000, 1, 0,    1000, 1, 0,     2500, 1.5f, -2.5f, 8000, 0,     20000,   0.35f, 0.65f, 1, 1.15f, 0.08f, 0, 0,     0.707f},
    {105, 3, 2,       140, 1.8f, 3.5f, 400, 0.7f, -3, 1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     3200, 2.5f, 2.5f,  11000, -2.5f, 20000,  0.5f, 0.8f, 1, 1, 0,        0, 0,        0.707f},
    {220, 1.6f, 5,    280, 2.2f, 3.5f, 650, 1.2f, -4, 1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     4500, 2, -6,       10500, 4,     7500,    0.5f, 0.8f, 1, 0, 0,        0.4f, 40,    0.5f},
    {125, 4, 2.5f,    260, 4, 3.5f,   1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     1000, 1, 0,     1700, 1.2f, -3,    8000, 1,     20000,   0.5f, 0.8f, 1, 0, 0,        0, 0,        0.707f},
}};

// Correction of the pickup's own response, three peaking bands {Hz, q, dB};
// applied in the voiced path of every voicing but 0.
inline constexpr std::array<std::array<float, 9>, 2> kInputProfileTable = {{
    {1000, 1, 0,   1000, 1, 0,   1000, 1, 0},
    {99, 4, -1.5f, 184, 4, -3,   351, 4, -2.5f},
}};
// clang-format on

// The voicing's saturation, for a drive above 0: soft clip with an even-order
// term, scaled back by the drive so small signals keep their level.
inline float saturate(float d, float drive, float evenAmount) noexcept
{
    float y = d * drive;
    y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
    return (y - y * y * y / 3.0f + evenAmount * y * y) / drive;
}

}  // namespace quillo::dsp::nodes::preamp
