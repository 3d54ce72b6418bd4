#pragma once
// Pure translations between ALSA and the host interface: endpoint ids, names
// shown in the tab- and line-separated device list, sample formats and error
// codes. No device is touched here.
#include <alsa/asoundlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_host.h"

namespace quillo::dsp::platform::alsa {

// The id of the system default endpoint, in both directions.
inline constexpr std::string_view kDefaultEndpointId = "default";

// One PCM device of one card, named by the card's id so the endpoint id stays
// the same across reboots (card numbers do not).
struct HwEndpointId {
    std::string cardId;
    int device = 0;
    bool operator==(const HwEndpointId&) const = default;
};

// "hw:CARD=<cardId>,DEV=<device>".
std::string formatHwEndpointId(const HwEndpointId& id);
// The card id and device of "hw:CARD=<id>,DEV=<n>"; nullopt for anything else
// (index-based "hw:1,0", an empty card id, a device that is not a plain
// non-negative decimal number).
std::optional<HwEndpointId> parseHwEndpointId(std::string_view id);

// A name fit for the device list: tabs, line feeds and carriage returns become
// spaces, and surrounding blanks are dropped.
std::string sanitizeName(std::string_view name);

// The friendly name of a card's PCM device: the card's name, followed by
// ": " and the device's own name when the card has several PCM devices.
std::string cardEndpointName(std::string_view cardName, std::string_view pcmName, bool severalDevices);

// The vendor of a USB card from its "usbid" text ("301a:0101\n"); 0 when the
// text is not that.
uint16_t usbVendorFromUsbId(std::string_view text) noexcept;

// The PCM names tried in order for shared use of an endpoint: the system
// default for "default"; for a card, the ALSA software mixer (dmix for render,
// dsnoop for capture) behind the rate/format converter, then the converter
// straight on the card. Empty for an id that is neither.
std::vector<std::string> sharedPcmNamesFor(std::string_view endpointId, Direction direction);
// The PCM for exclusive use: the card's hw: device itself; empty when the
// endpoint has none ("default").
std::string exclusivePcmNameFor(std::string_view endpointId);

// ALSA's format for a sample format. Int24In32 is S32_LE: the host checks that
// the device has 24 significant bits, which ALSA keeps in the high bytes
// (S24_LE is the right-justified layout and is never used).
snd_pcm_format_t alsaFormatFor(SampleFormat format) noexcept;

// Where an ALSA error came from: a format refusal reads as UnsupportedFormat.
enum class ErrorContext { General, Format };

// The status for a negative ALSA/errno result (>= 0 is Ok).
Status statusFromAlsaError(int error, ErrorContext context = ErrorContext::General) noexcept;
// True for the errors after which the device is gone for this stream.
bool isDeviceGone(int error) noexcept;

// Duration conversions: microseconds (ALSA) and frames to 100-ns units.
constexpr Hns hnsFromMicroseconds(unsigned us) noexcept { return static_cast<Hns>(us) * 10; }
Hns hnsFromFrames(uint64_t frames, uint32_t rate) noexcept;
// Frames in a 100-ns duration at a rate, rounded to nearest, at least 1.
uint32_t framesFromHns(Hns duration, uint32_t rate) noexcept;

}  // namespace quillo::dsp::platform::alsa
