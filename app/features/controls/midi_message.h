#pragma once
// One short MIDI channel message and the live-screen action it stands for.
#include <cstdint>
#include <optional>

namespace quillo::app {

struct QuilloMidiMessage {
    int status = 0;  // 0x80..0xEF, channel included
    int data1 = 0;   // 0..127
    int data2 = 0;   // 0..127

    friend bool operator==(const QuilloMidiMessage&, const QuilloMidiMessage&) = default;
};

// The bytes of a channel message as a message; nothing for a running-status
// data byte (bit 7 clear) or a system, clock or system-exclusive status.
// Data bytes keep their low seven bits.
std::optional<QuilloMidiMessage> quilloMidiMessageFromBytes(int status, int data1, int data2);

enum class QuilloMidiActionType {
    selectCard,
    expressionMorph,
    volumePedal,
    morphPress,
    morphRelease,
    cleanToggle,
    phaserToggle,
    nextPreset,
    previousPreset,
};

struct QuilloMidiAction {
    QuilloMidiActionType type = QuilloMidiActionType::selectCard;
    int card = 0;        // selectCard only
    double value = 0.0;  // 0..1, volumePedal and expressionMorph only

    friend bool operator==(const QuilloMidiAction&, const QuilloMidiAction&) = default;
};

// The action of one message on any channel; nothing when the message has none.
std::optional<QuilloMidiAction> quilloMidiAction(const QuilloMidiMessage& message);

}  // namespace quillo::app
