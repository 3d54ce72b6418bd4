// Endpoint ids, list names, PCM names, sample formats and error codes of the
// ALSA host: the translations the device list, saved choices and the driver's
// branches rely on.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/alsa/alsa_mapping.h"

namespace quillo::test {
namespace {

using namespace dsp::platform;
using namespace dsp::platform::alsa;

// One parse case: the text, and the id it should give, or nullopt when it must be refused.
struct IdCase {
    const char* text;
    std::optional<HwEndpointId> parsed;
};

TEST(AlsaEndpointId, ParsesOnlyCardNamedIds)
{
    const IdCase cases[] = {
        {"hw:CARD=Usb,DEV=0", HwEndpointId{"Usb", 0}},
        {"hw:CARD=PCH,DEV=12", HwEndpointId{"PCH", 12}},
        {"hw:CARD=Gen_2i2,DEV=1", HwEndpointId{"Gen_2i2", 1}},
        {"hw:1,0", std::nullopt},                  // index based: changes across reboots
        {"default", std::nullopt},
        {"hw:CARD=,DEV=0", std::nullopt},
        {"hw:CARD=Usb", std::nullopt},
        {"hw:CARD=Usb,DEV=", std::nullopt},
        {"hw:CARD=Usb,DEV=-1", std::nullopt},
        {"hw:CARD=Usb,DEV=+1", std::nullopt},
        {"hw:CARD=Usb,DEV=1 ", std::nullopt},
        {"hw:CARD=Usb,DEV=0x1", std::nullopt},
        {"hw:CARD=Usb,DEV=99999999999", std::nullopt},
        {"hw:CARD=U'sb,DEV=0", std::nullopt},       // would break out of the quoted PCM argument
        {"hw:CARD=Usb,SUBDEV=1,DEV=0", std::nullopt},
        {"HW:CARD=Usb,DEV=0", std::nullopt},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHwEndpointId(c.text), c.parsed);
        // Every accepted id formats back to exactly its own text, so a saved choice survives a
        // round trip.
        if (c.parsed) EXPECT_EQ(formatHwEndpointId(*c.parsed), c.text);
    }
}

TEST(AlsaEndpointId, NamesThePcmsOfEachMode)
{
    // default has one shared PCM of the same name and no exclusive PCM, which is the empty string.
    EXPECT_EQ(sharedPcmNamesFor("default", Direction::Capture), std::vector<std::string>{"default"});
    EXPECT_EQ(sharedPcmNamesFor("default", Direction::Render), std::vector<std::string>{"default"});
    EXPECT_EQ(exclusivePcmNameFor("default"), "");

    // Shared access to a card first tries dmix for render or dsnoop for capture wrapped in plug,
    // then plughw. Exclusive access uses the raw hw name.
    EXPECT_EQ(sharedPcmNamesFor("hw:CARD=Usb,DEV=1", Direction::Render),
              (std::vector<std::string>{"plug:'dmix:CARD=Usb,DEV=1'", "plughw:CARD=Usb,DEV=1"}));
    EXPECT_EQ(sharedPcmNamesFor("hw:CARD=Usb,DEV=1", Direction::Capture),
              (std::vector<std::string>{"plug:'dsnoop:CARD=Usb,DEV=1'", "plughw:CARD=Usb,DEV=1"}));
    EXPECT_EQ(exclusivePcmNameFor("hw:CARD=Usb,DEV=1"), "hw:CARD=Usb,DEV=1");

    // Index-based ids give no PCM names in either mode.
    EXPECT_TRUE(sharedPcmNamesFor("hw:1,0", Direction::Render).empty());
    EXPECT_EQ(exclusivePcmNameFor("plughw:1,0"), "");
}

TEST(AlsaNames, KeepTheDeviceListSeparatorsOutOfNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Scarlett 2i2 USB", "Scarlett 2i2 USB"},
        {"Default ALSA Output\n(currently PipeWire Media Server)", "Default ALSA Output (currently PipeWire Media Server)"},
        {"A\tB\r\nC", "A B  C"},
        {"  \n", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitizeName(in), out) << in;

    // With the flag false only the card name is used. With it true the sanitized device name
    // follows a colon, unless that name is empty.
    EXPECT_EQ(cardEndpointName("HDA Intel PCH", "ALC892 Analog", false), "HDA Intel PCH");
    EXPECT_EQ(cardEndpointName("HDA Intel PCH", "ALC892\tAnalog", true), "HDA Intel PCH: ALC892 Analog");
    EXPECT_EQ(cardEndpointName("HDA Intel PCH", "", true), "HDA Intel PCH");
}

TEST(AlsaNames, ReadsTheUsbVendorOfACard)
{
    // The vendor is the four hex digits before the colon, in either case, and trailing text is
    // ignored. Any other shape gives 0.
    const std::pair<const char*, uint16_t> cases[] = {
        {"301a:0101\n", 0x301A}, {"1235:8210", 0x1235}, {"FFFF:0001", 0xFFFF},
        {"", 0}, {":0101", 0}, {"301a", 0}, {"1301a:0101", 0}, {"zz:0101", 0},
    };
    for (const auto& [text, vendor] : cases) EXPECT_EQ(usbVendorFromUsbId(text), vendor) << text;
}

TEST(AlsaFormats, MatchTheInterfaceLayout)
{
    const std::pair<SampleFormat, snd_pcm_format_t> cases[] = {
        {SampleFormat::Float32, SND_PCM_FORMAT_FLOAT_LE},
        {SampleFormat::Int16, SND_PCM_FORMAT_S16_LE},
        {SampleFormat::Int24Packed, SND_PCM_FORMAT_S24_3LE},
        {SampleFormat::Int24In32, SND_PCM_FORMAT_S32_LE},  // left-justified, never ALSA's S24_LE
        {SampleFormat::Int32, SND_PCM_FORMAT_S32_LE},
    };
    for (const auto& [ours, theirs] : cases) {
        SCOPED_TRACE(snd_pcm_format_name(theirs));
        EXPECT_EQ(alsaFormatFor(ours), theirs);
        const StreamFormat f{48000, 2, ours};
        // The bytes the driver converts are the bytes ALSA moves.
        EXPECT_EQ(snd_pcm_format_physical_width(theirs), f.bitsPerSample());
        EXPECT_EQ(snd_pcm_format_size(theirs, 2), static_cast<ssize_t>(f.bytesPerFrame()));
        EXPECT_EQ(snd_pcm_format_little_endian(theirs), 1);
    }
}

TEST(AlsaErrors, MapToTheStatusVocabulary)
{
    struct Case { int error; ErrorContext context; Status status; };
    const Case cases[] = {
        {0, ErrorContext::General, Status::Ok},
        {5, ErrorContext::General, Status::Ok},
        {-EACCES, ErrorContext::General, Status::AccessDenied},
        {-EPERM, ErrorContext::General, Status::AccessDenied},
        {-EBUSY, ErrorContext::General, Status::DeviceInUse},
        {-ENODEV, ErrorContext::General, Status::DeviceInvalidated},
        {-EBADFD, ErrorContext::General, Status::DeviceInvalidated},
        {-ENOENT, ErrorContext::General, Status::NotFound},
        {-ENOMEM, ErrorContext::General, Status::OutOfMemory},
        {-EINVAL, ErrorContext::Format, Status::UnsupportedFormat},
        {-EINVAL, ErrorContext::General, Status::Fail},
        {-EIO, ErrorContext::General, Status::Fail},
        {-EPIPE, ErrorContext::General, Status::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(statusFromAlsaError(c.error, c.context), c.status);
    }
    EXPECT_TRUE(isDeviceGone(-ENODEV));
    EXPECT_TRUE(isDeviceGone(-EBADFD));
    EXPECT_FALSE(isDeviceGone(-EPIPE));  // an xrun is recovered, not a lost device
    EXPECT_FALSE(isDeviceGone(-EBUSY));
}

TEST(AlsaDurations, ConvertBetweenFramesAndHundredNanoseconds)
{
    // 100000 gives 480 frames at 48000 Hz, and 26667 gives 128.
    EXPECT_EQ(framesFromHns(100000, 48000), 480u);
    EXPECT_EQ(framesFromHns(26667, 48000), 128u);
    // A zero or negative duration still gives one frame.
    EXPECT_EQ(framesFromHns(0, 48000), 1u);
    EXPECT_EQ(framesFromHns(-5, 48000), 1u);
    EXPECT_EQ(hnsFromFrames(480, 48000), 100000);
    EXPECT_EQ(hnsFromFrames(441, 44100), 100000);
    // A zero rate gives 0 instead of dividing by zero.
    EXPECT_EQ(hnsFromFrames(480, 0), 0);
    // One microsecond is 10 units of 100 ns.
    EXPECT_EQ(hnsFromMicroseconds(2667), 26670);
}

}  // namespace
}  // namespace quillo::test
