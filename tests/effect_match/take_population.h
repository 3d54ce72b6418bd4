#pragma once
// A population of guitar takes made here, on nothing of the engine's: strings from
// several string models (Karplus–Strong loops of one period, averaged or filtered
// otherwise, tuned or not; partials added up with a stiff string's stretch), played as
// single-note lines, as notes on six strings or as strummed chords, their notes faded,
// cut, damped or left ringing, at varied tempos and registers; rooms as measured-like
// noise responses or as a feedback delay network, convolved here. Everything follows
// from the seeds: the same seed gives the same samples on every platform (the random
// numbers are written out, not the standard library's distributions).
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::test::population {

constexpr double kRate = 48000;

enum class StringModel { kKsAveraged, kKsTuned, kKsFiltered, kPartials };
enum class Style { kLine, kStrings, kStrummed };
enum class Ends { kFaded, kCut, kDamped, kRinging };
enum class Register { kLow, kMiddle, kHigh, kWhole };

// How one pair of takes is played: both takes of a pair share it (other notes, other
// seeds), as a guitarist's reference and own take of one song do.
struct Playing {
    StringModel model = StringModel::kKsAveraged;
    Style style = Style::kLine;
    Ends ends = Ends::kFaded;
    Register reg = Register::kWhole;
    double noteSeconds = 0.5;   // the mean note (or strum) length
    double lossPerPass = 0.995;  // the averaged loop's loss; other models take their T60 from it
    double brightness = 0.6;     // of the excitation, 0..1
    double restChance = 0.1;     // of a rest after a note or strum
    double noiseDb = -200;       // the recording's noise floor under the take's peak
    bool body = false;           // a guitar body's two low resonances
};

// `variant` picks the style, the ends, the model and the register in turn (so a run of
// consecutive variants covers them all); the rest is drawn from `seed`.
Playing drawPlaying(uint32_t variant, uint32_t seed);
// For rooms: plucked (single-note lines and notes on six strings in turn every eight
// variants) or strummed, the ends of the notes in turn every two variants; the rest as
// drawPlaying.
Playing drawPlaying(uint32_t variant, uint32_t seed, bool plucked);
// The guitarist's own take of the same song: the same strings and style, a tempo a
// little apart, another recording's noise floor.
Playing playedLikewise(const Playing& reference, uint32_t seed);
std::string describe(const Playing& playing);

enum class RoomKind { kNoiseResponse, kFeedbackNetwork };
struct Room {
    RoomKind kind = RoomKind::kNoiseResponse;
    double rt60 = 1.0;       // seconds, at mid frequencies
    double mixPercent = 20;  // out = (1 − m)·dry + m·wet, the response of unit energy
    uint32_t seed = 1;
};
// The kind by the variant's parity; RT60 drawn evenly in log between the bounds, the mix evenly.
Room drawRoom(uint32_t variant, uint32_t seed, double rt60Low, double rt60High, double mixLow, double mixHigh);
std::string describe(const Room& room);
std::vector<float> roomResponse(const Room& room);
std::vector<float> withRoom(const std::vector<float>& dry, const Room& room);

// A delay pedal: echoes `timeMs` apart, each `feedbackPercent` of the last and darker
// (a one-pole low pass at `highCutHz` in the loop), mixed in at `mixPercent`.
struct Echo {
    double timeMs = 375, feedbackPercent = 30, mixPercent = 30, highCutHz = 6000;
};
// Times 80–800 ms, feedback 0–50 %, mix 15–50 %, high cut 3–12 kHz; `faint`: mix 10–15 %,
// high cut 1.2–3 kHz (the low end of what a pedal is set to).
Echo drawEcho(uint32_t seed, bool faint = false);
std::string describe(const Echo& echo);
std::vector<float> withEcho(const std::vector<float>& dry, const Echo& echo);

// A chorus: copies of the take read at centre ± swing ms, the delay moved by a sine
// (one copy, or two 126° apart summed to mono, as a wide chorus heard on one channel).
struct Chorus {
    double centreMs = 15, swingMs = 2, rateHz = 0.8, mixPercent = 50;
    bool wide = false;
};
// Centre 5–25 ms, swing 0.5–5 ms (at most the centre less 2.5 ms), rate 0.2–3 Hz, mix
// 30–60 %; wide for odd variants.
Chorus drawChorus(uint32_t variant, uint32_t seed);
std::string describe(const Chorus& chorus);
std::vector<float> withChorus(const std::vector<float>& dry, const Chorus& chorus);

// A mono take of `seconds` at kRate, through `room` when one is given, peak 0.5, then
// the recording's noise.
std::vector<float> take(const Playing& playing, double seconds, uint32_t seed, const Room* room = nullptr);

}  // namespace quillo::test::population
