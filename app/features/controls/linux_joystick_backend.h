#pragma once
// Game controllers through the Linux joystick interface: controller n is
// <folder>/js<n>, opened without blocking. Each read drains the pending
// events (the initial-state events first) into the controller's state.
// Axes come as -32767..32767 and are published offset by 32768, so a
// calibration such as 0..65535 keeps its meaning; they are placed as X, Y,
// Z (or throttle), R (Z rotation or rudder), U (X rotation), V (Y rotation),
// and any other axis takes the next free place. A controller whose device
// answers no joystick queries keeps its first six axes in order.
//
// An unplugged controller reads as absent; a device without permission is
// reported once, with one line, and reads as absent.
#include "features/controls/game_pad_backend.h"

#include <QString>

#include <array>
#include <memory>

namespace quillo::app {

class LinuxJoystickBackend final : public GamePadBackend {
public:
    explicit LinuxJoystickBackend(QString folder = QStringLiteral("/dev/input"));
    ~LinuxJoystickBackend() override;
    LinuxJoystickBackend(const LinuxJoystickBackend&) = delete;
    LinuxJoystickBackend& operator=(const LinuxJoystickBackend&) = delete;

    QString open() override;
    bool read(int id, GamePadState& state) override;
    QString productName(int id) override;

    // Where each of the device's axes lands among the six (-1: nowhere), from
    // the device's axis codes in its own order.
    static std::array<int, 64> placeAxes(const unsigned char* codes, int count);

private:
    struct Device;
    Device* device(int id);  // opened when needed; null when absent
    void closeDevice(int id);

    QString m_folder;
    std::array<std::unique_ptr<Device>, kMaxPads> m_devices;
    std::array<bool, kMaxPads> m_deniedReported{};
};

}  // namespace quillo::app
