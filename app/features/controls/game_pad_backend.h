#pragma once
// What the game-controller pedal input needs of the system: the state of
// controller 0..15, read without waiting, and its product name. The Linux
// joystick interface serves the program; tests use a fake.
#include <QString>

#include <array>
#include <cstdint>

namespace quillo::app {

struct GamePadState {
    // X, Y, Z, R, U, V as unsigned raw positions, centre 32768 (0..65535).
    std::array<double, 6> axes{};
    std::uint32_t buttons = 0;  // bit 0 = first button
};

class GamePadBackend {
public:
    static constexpr int kMaxPads = 16;

    virtual ~GamePadBackend() = default;

    // Empty when controllers can be looked for, else the reason.
    virtual QString open() = 0;
    // The current state of controller `id`; false when it is not there.
    virtual bool read(int id, GamePadState& state) = 0;
    // The controller's product name; empty when the system gives none.
    virtual QString productName(int id) = 0;
};

}  // namespace quillo::app
