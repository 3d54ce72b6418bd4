// The action map and the message filter: which MIDI bytes become which live action.
#include "features/controls/alsa_midi_backend.h"
#include "features/controls/midi_message.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <optional>

namespace quillo::app {
namespace {

using Type = QuilloMidiActionType;

// Three bytes of one channel message, with nullopt where no action is expected.
struct ActionCase {
    int status, data1, data2;
    std::optional<QuilloMidiAction> expected;
};

TEST(MidiActionMap, MapsEachMessageOnAnyChannel)
{
    // The low nibble of the status is the channel and is ignored, as 0xC4, 0xB3 and 0xBF show. CC
    // 80 presses at 64 and above and releases below. CC 82 and 83 act from 64 up, and CC 81 and 85
    // act at 127 but not at 0 or 10. CC 7 and CC 11 give value/127. Channel pressure with a data
    // byte of 80 maps to nothing, so the status type is checked, not just the data byte.
    const ActionCase cases[] = {
        {0xC4, 9, 0, QuilloMidiAction{Type::selectCard, 1, 0.0}},  // program 9, channel 5
        {0xC0, 7, 0, QuilloMidiAction{Type::selectCard, 7, 0.0}},
        {0xCF, 16, 0, QuilloMidiAction{Type::selectCard, 0, 0.0}},
        {0xB0, 80, 64, QuilloMidiAction{Type::morphPress, 0, 0.0}},
        {0xB3, 80, 63, QuilloMidiAction{Type::morphRelease, 0, 0.0}},
        {0xB0, 81, 0, std::nullopt},
        {0xB0, 81, 127, QuilloMidiAction{Type::cleanToggle, 0, 0.0}},
        {0xB0, 82, 64, QuilloMidiAction{Type::nextPreset, 0, 0.0}},
        {0xB0, 82, 63, std::nullopt},
        {0xB9, 83, 100, QuilloMidiAction{Type::previousPreset, 0, 0.0}},
        {0xB0, 85, 127, QuilloMidiAction{Type::phaserToggle, 0, 0.0}},
        {0xB0, 85, 10, std::nullopt},
        {0xB0, 7, 127, QuilloMidiAction{Type::volumePedal, 0, 1.0}},
        {0xB0, 7, 0, QuilloMidiAction{Type::volumePedal, 0, 0.0}},
        {0xB0, 11, 0, QuilloMidiAction{Type::expressionMorph, 0, 0.0}},
        {0xBF, 11, 127, QuilloMidiAction{Type::expressionMorph, 0, 1.0}},
        {0xB0, 84, 127, std::nullopt},  // the wah switch is the expression router's
        {0x90, 60, 100, std::nullopt},  // note on
        {0x80, 60, 0, std::nullopt},
        {0xE0, 0, 64, std::nullopt},  // pitch bend
        {0xD0, 80, 0, std::nullopt},  // channel pressure whose value looks like CC 80
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << std::dec << c.data1 << " " << c.data2);
        EXPECT_EQ(quilloMidiAction({c.status, c.data1, c.data2}), c.expected);
    }
    // Control numbers next to the mapped ones, including 84, map to nothing.
    for (int cc : {8, 9, 10, 12, 40, 79, 84, 86, 127}) {
        EXPECT_EQ(quilloMidiAction({0xB0, cc, 127}), std::nullopt) << "control change " << cc;
    }
    // A value in between gives its fraction.
    EXPECT_NEAR(quilloMidiAction({0xB0, 7, 64})->value, 64.0 / 127.0, 1e-12);
}

TEST(MidiMessageFilter, KeepsOnlyChannelMessages)
{
    EXPECT_EQ(quilloMidiMessageFromBytes(0xB2, 11, 90), (QuilloMidiMessage{0xB2, 11, 90}));
    EXPECT_EQ(quilloMidiMessageFromBytes(0x80, 0, 0), (QuilloMidiMessage{0x80, 0, 0}));
    // Data bytes are kept to 7 bits: 0x1FF becomes 0x7F and 0x80 becomes 0.
    EXPECT_EQ(quilloMidiMessageFromBytes(0xEF, 0x1FF, 0x80), (QuilloMidiMessage{0xEF, 0x7F, 0}));
    // Statuses below 0x80 are data bytes, and 0xF0 and above are system messages; both are
    // rejected.
    for (int status : {0x00, 0x40, 0x7F, 0xF0, 0xF7, 0xF8, 0xFA, 0xFE, 0xFF}) {
        EXPECT_EQ(quilloMidiMessageFromBytes(status, 1, 2), std::nullopt) << std::hex << status;
    }
}

// Value-initialised so every field other than the type is zero.
snd_seq_event_t seqEvent(snd_seq_event_type_t type)
{
    snd_seq_event_t event{};
    event.type = type;
    return event;
}

TEST(MidiMessageFilter, SequencerEventsBecomeChannelBytes)
{
    using Bytes = std::array<int, 3>;
    auto cc = seqEvent(SND_SEQ_EVENT_CONTROLLER);
    // The fields are channel, the unused bytes, the control number and the value, so channel 4
    // gives status 0xB4.
    cc.data.control = {4, {}, 11, 99};
    EXPECT_EQ(midiBytesFromSeqEvent(cc), (Bytes{0xB4, 11, 99}));

    auto program = seqEvent(SND_SEQ_EVENT_PGMCHANGE);
    program.data.control.channel = 15;
    program.data.control.value = 9;
    // The program number goes into the first data byte, and the second stays 0.
    EXPECT_EQ(midiBytesFromSeqEvent(program), (Bytes{0xCF, 9, 0}));

    auto note = seqEvent(SND_SEQ_EVENT_NOTEON);
    // The fields are channel, note, velocity, release velocity and duration.
    note.data.note = {2, 60, 100, 0, 0};
    EXPECT_EQ(midiBytesFromSeqEvent(note), (Bytes{0x92, 60, 100}));

    auto off = seqEvent(SND_SEQ_EVENT_NOTEOFF);
    off.data.note = {0, 61, 0, 0, 0};
    EXPECT_EQ(midiBytesFromSeqEvent(off), (Bytes{0x80, 61, 0}));

    auto pressure = seqEvent(SND_SEQ_EVENT_CHANPRESS);
    pressure.data.control.value = 33;
    // The channel pressure value goes into the first data byte.
    EXPECT_EQ(midiBytesFromSeqEvent(pressure), (Bytes{0xD0, 33, 0}));

    // Pitch bend: ALSA's -8192..8191 is the 14-bit wire value less 8192.
    auto bend = seqEvent(SND_SEQ_EVENT_PITCHBEND);
    bend.data.control.value = 0;
    // The value 0 becomes 8192 on the wire, which is low byte 0 and high byte 64. -8192 becomes 0,
    // and 8191 becomes 16383, which is 127 and 127.
    EXPECT_EQ(midiBytesFromSeqEvent(bend), (Bytes{0xE0, 0, 64}));
    bend.data.control.value = -8192;
    EXPECT_EQ(midiBytesFromSeqEvent(bend), (Bytes{0xE0, 0, 0}));
    bend.data.control.value = 8191;
    EXPECT_EQ(midiBytesFromSeqEvent(bend), (Bytes{0xE0, 127, 127}));

    // SysEx, clock, transport, sensing, song position, port announcements and 14-bit controls are
    // not turned into channel bytes.
    for (auto type : {SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_CLOCK, SND_SEQ_EVENT_START, SND_SEQ_EVENT_SENSING,
                      SND_SEQ_EVENT_SONGPOS, SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_CONTROL14}) {
        EXPECT_EQ(midiBytesFromSeqEvent(seqEvent(type)), std::nullopt) << int(type);
    }
}

}  // namespace
}  // namespace quillo::app
