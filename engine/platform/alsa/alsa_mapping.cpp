/*
 * Converts between the host interface's terms and ALSA's: it builds and strictly parses the stable
 * "hw:CARD=…,DEV=…" endpoint ids, derives the PCM names for shared and exclusive opens from them,
 * cleans names for the device list, reads a USB vendor from usbid text, and maps sample formats,
 * errno results and durations. Each function depends only on its arguments. The PCM-name builders
 * go through parseHwEndpointId first, so only an id it accepts is ever spliced into a PCM name.
 */
#include "alsa_mapping.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace quillo::dsp::platform::alsa {

namespace {
// Both format and parse use these two pieces, so a formatted id always parses back to the same
// card id and device.
constexpr std::string_view kHwPrefix = "hw:CARD=";
constexpr std::string_view kDevField = ",DEV=";
}  // namespace

std::string formatHwEndpointId(const HwEndpointId& id)
{
    // For example, {"Audio", 3} gives "hw:CARD=Audio,DEV=3".
    return std::string(kHwPrefix) + id.cardId + std::string(kDevField) + std::to_string(id.device);
}

std::optional<HwEndpointId> parseHwEndpointId(std::string_view id)
{
    if (!id.starts_with(kHwPrefix)) return std::nullopt;
    id.remove_prefix(kHwPrefix.size());
    const size_t dev = id.find(kDevField);
    // The first ",DEV=" after the prefix splits the id; a split at offset 0 means an empty card
    // id, which is refused.
    if (dev == std::string_view::npos || dev == 0) return std::nullopt;
    const std::string_view card = id.substr(0, dev);
    const std::string_view number = id.substr(dev + kDevField.size());
    // Card ids never hold these; accepting them would let an id smuggle extra
    // PCM arguments into the names built from it.
    if (card.find_first_of(",=:'\" \t\n{}") != std::string_view::npos) return std::nullopt;
    // A leading digit is required because from_chars would accept "-1"; from_chars rejects
    // out-of-range numbers through ec, and the end check rejects trailing text, so "DEV=12a"
    // fails.
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    int device = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), device);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return HwEndpointId{std::string(card), device};
}

std::string sanitizeName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    // Only spaces are trimmed, after tabs, LF and CR have become spaces. For example, "\tUSB
    // Audio\n" gives "USB Audio", and an all-blank name gives "".
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string cardEndpointName(std::string_view cardName, std::string_view pcmName, bool severalDevices)
{
    std::string name = sanitizeName(cardName);
    const std::string device = sanitizeName(pcmName);
    // For example, "USB Audio" with "Line" on a multi-device card gives "USB Audio: Line"; with an
    // empty card name the result is just "Line".
    if (severalDevices && !device.empty()) name += (name.empty() ? "" : ": ") + device;
    return name;
}

uint16_t usbVendorFromUsbId(std::string_view text) noexcept
{
    const size_t colon = text.find(':');
    // The hex digits before the first colon are the vendor, and the text after the colon is
    // ignored. For example, "301a:0101\n" gives 0x301a; a missing or leading colon, a non-hex
    // character, or a value above 0xFFFF gives 0.
    if (colon == 0 || colon == std::string_view::npos) return 0;
    unsigned vendor = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + colon, vendor, 16);
    if (ec != std::errc{} || end != text.data() + colon || vendor > 0xFFFF) return 0;
    return static_cast<uint16_t>(vendor);
}

std::vector<std::string> sharedPcmNamesFor(std::string_view endpointId, Direction direction)
{
    if (endpointId == kDefaultEndpointId) return {std::string(kDefaultEndpointId)};
    const auto hw = parseHwEndpointId(endpointId);
    if (!hw) return {};
    // For example, "hw:CARD=X,DEV=0" for render gives "plug:'dmix:CARD=X,DEV=0'" then
    // "plughw:CARD=X,DEV=0"; the quotes keep the mixer's comma-separated arguments together.
    const std::string args = "CARD=" + hw->cardId + ",DEV=" + std::to_string(hw->device);
    const char* mixer = direction == Direction::Render ? "dmix" : "dsnoop";
    return {"plug:'" + std::string(mixer) + ":" + args + "'", "plughw:" + args};
}

std::string exclusivePcmNameFor(std::string_view endpointId)
{
    // Parsing and formatting again yields the canonical id, and gives "" for anything parse
    // rejects, including "default".
    const auto hw = parseHwEndpointId(endpointId);
    return hw ? formatHwEndpointId(*hw) : std::string();
}

snd_pcm_format_t alsaFormatFor(SampleFormat format) noexcept
{
    switch (format) {
    case SampleFormat::Float32: return SND_PCM_FORMAT_FLOAT_LE;
    case SampleFormat::Int16: return SND_PCM_FORMAT_S16_LE;
    case SampleFormat::Int24Packed: return SND_PCM_FORMAT_S24_3LE;
    case SampleFormat::Int24In32:
    case SampleFormat::Int32: return SND_PCM_FORMAT_S32_LE;
    }
    // This is reached only for a value outside the listed enumerators.
    return SND_PCM_FORMAT_UNKNOWN;
}

Status statusFromAlsaError(int error, ErrorContext context) noexcept
{
    if (error >= 0) return Status::Ok;
    switch (-error) {
    case EACCES:
    case EPERM: return Status::AccessDenied;
    case EBUSY: return Status::DeviceInUse;
    case ENODEV:
    case ENXIO:
    case EBADFD: return Status::DeviceInvalidated;
    case ENOENT: return Status::NotFound;
    case ENOMEM: return Status::OutOfMemory;
    // EINVAL is ambiguous: it means UnsupportedFormat only when the caller says the call was a
    // format restriction.
    case EINVAL: return context == ErrorContext::Format ? Status::UnsupportedFormat : Status::Fail;
    default: return Status::Fail;
    }
}

bool isDeviceGone(int error) noexcept
{
    // This is the same errno set that statusFromAlsaError maps to DeviceInvalidated.
    return error == -ENODEV || error == -ENXIO || error == -EBADFD;
}

Hns hnsFromFrames(uint64_t frames, uint32_t rate) noexcept
{
    if (rate == 0) return 0;
    // For example, 480 frames at 48000 Hz gives 480 × 1e7 / 48000 = 100000 (10 ms); a zero rate
    // gives 0 rather than dividing.
    return static_cast<Hns>(std::llround(static_cast<double>(frames) * 1e7 / rate));
}

uint32_t framesFromHns(Hns duration, uint32_t rate) noexcept
{
    if (duration <= 0 || rate == 0) return 1;
    const double frames = std::round(static_cast<double>(duration) * rate / 1e7);
    // For example, 100000 at 48000 Hz gives 480. Results round to at least 1 and are capped at the
    // largest uint32_t.
    return frames < 1.0 ? 1u : static_cast<uint32_t>(std::min(frames, 4294967295.0));
}

}  // namespace quillo::dsp::platform::alsa
