#pragma once
// The periods a shared stream offers the driver: what the device can keep,
// not what its PCM nominally accepts.
//
// A sound server's ALSA plug-in (an I/O plug-in to ALSA) accepts periods far
// below what the server can feed in time: PulseAudio's reports 0.02 ms, and a
// duplex stream at 1 ms runs dry many times a second. For such a PCM the
// low-latency period is one its server kept, measured through private
// PulseAudio 16 and PipeWire 0.3.65 servers on a busy machine (a duplex stream
// for 15 s, the output's monitor recorded):
//  - the pulse plug-in (PulseAudio, or PipeWire's PulseAudio server behind the
//    same plug-in): at 256 and 512 frames PulseAudio ran the stream dry or
//    stalled its output within two seconds; at 1024 frames, its default, it
//    kept it, so the pulse plug-in gets no low-latency attempt;
//  - PipeWire's own plug-in: 512 frames kept (21 ms round trip), 256 frames
//    kept but with gaps under load.
// The default, the fall back when a stream at the low-latency period cannot
// be kept fed, is the servers' own usual period. A card (through ALSA's mixer
// and converter) keeps the card's own minimum, as it always has.
#include <cstdint>

#include "platform/audio_host.h"

namespace quillo::dsp::platform::alsa {

enum class PcmKind : uint8_t {
    Card,      // a card's hw: PCM, or plug/dmix/dsnoop in front of one
    Pulse,     // the pulse plug-in: a PulseAudio client
    PipeWire,  // PipeWire's own plug-in
};

constexpr bool isSoundServer(PcmKind kind) noexcept { return kind != PcmKind::Card; }

inline constexpr Hns kPulseLowLatencyPeriod = 213333;     // 1024 frames at 48 kHz
inline constexpr Hns kPipeWireLowLatencyPeriod = 106667;  // 512 frames at 48 kHz
inline constexpr Hns kServerDefaultPeriod = 213333;       // 1024 frames at 48 kHz: both servers' usual period
// A server's shared buffer holds this many periods: one queued ahead of the
// engine at the start, one being written, one of slack for the server's jitter.
inline constexpr unsigned kServerPeriodsPerBuffer = 3;
// A card's shared default when ALSA gives no notion of one.
inline constexpr Hns kCardDefaultPeriod = 100000;  // 10 ms

struct SharedPeriods {
    Hns defaultPeriod = 0;
    Hns minimumPeriod = 0;  // 0: no low-latency attempt
};

// `cardMinimum` is the smallest period the PCM reports (0 when it gives none).
SharedPeriods sharedPeriodsFor(PcmKind kind, Hns cardMinimum) noexcept;

}  // namespace quillo::dsp::platform::alsa
