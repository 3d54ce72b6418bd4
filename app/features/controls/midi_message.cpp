/*
 * Converts the raw bytes of a channel message into a QuilloMidiMessage, and maps one message to a
 * live-screen action without regard to its channel.
 */
#include "features/controls/midi_message.h"

namespace quillo::app {

std::optional<QuilloMidiMessage> quilloMidiMessageFromBytes(int status, int data1, int data2)
{
    // Example: 0xB3 passes with the whole status kept, while 0xF8 and 0x40 are refused.
    if (status < 0x80 || status >= 0xF0) return std::nullopt;
    return QuilloMidiMessage{status, data1 & 0x7F, data2 & 0x7F};
}

std::optional<QuilloMidiAction> quilloMidiAction(const QuilloMidiMessage& message)
{
    using Type = QuilloMidiActionType;
    // Only the high nibble is compared, so every channel maps alike.
    const int kind = message.status & 0xF0;
    // Programs 0-7, 8-15 and so on all select cards 0-7.
    if (kind == 0xC0) return QuilloMidiAction{Type::selectCard, message.data1 & 7, 0.0};
    if (kind != 0xB0) return std::nullopt;

    // Example: a value of 64 counts as pressed and 63 as released.
    const bool pressed = message.data2 > 63;
    auto onPress = [pressed](Type type) -> std::optional<QuilloMidiAction> {
        if (!pressed) return std::nullopt;
        return QuilloMidiAction{type, 0, 0.0};
    };
    switch (message.data1) {
    // Continuous controllers scale 0..127 to 0..1, so 64 gives about 0.504.
    case 7: return QuilloMidiAction{Type::volumePedal, 0, message.data2 / 127.0};
    case 11: return QuilloMidiAction{Type::expressionMorph, 0, message.data2 / 127.0};
    // Unlike the switches below, this controller gives an action for both press and release.
    case 80: return QuilloMidiAction{pressed ? Type::morphPress : Type::morphRelease, 0, 0.0};
    case 81: return onPress(Type::cleanToggle);
    case 82: return onPress(Type::nextPreset);
    case 83: return onPress(Type::previousPreset);
    case 85: return onPress(Type::phaserToggle);
    default: return std::nullopt;  // 84, the wah switch, belongs to the expression router
    }
}

}  // namespace quillo::app
