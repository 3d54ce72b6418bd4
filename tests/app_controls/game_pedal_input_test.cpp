// Game-controller pedals: scanning, polling and change detection against a
// fake system, and the Linux joystick reader fed recorded event bytes through
// a pipe standing in for the device file.
#include "fake_pads.h"
#include "features/controls/game_pedal_input.h"
#include "features/controls/linux_joystick_backend.h"
#include "qt/debug_lines.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace quillo::app {
namespace {

class GamePedalInputTest : public testing::Test {
protected:
    // The pads are declared before the input, so they already exist when the fake backend takes
    // its reference, and they are destroyed after the input.
    GamePedalInputTest() : input(std::make_unique<FakePadBackend>(pads))
    {
        QObject::connect(&input, &QuilloGamePedalInput::readingReceived,
                         [this](const QuilloGamePadReading& r) { readings.push_back(r); });
    }
    FakePads pads;
    QuilloGamePedalInput input;
    std::vector<QuilloGamePadReading> readings;
};

// Axis 0 carries x, the next three sit at the centre 32768, and the last two are 0.
GamePadState pedal(double x, std::uint32_t buttons = 0)
{
    GamePadState state;
    state.axes = {x, 32768, 32768, 32768, 0, 0};
    state.buttons = buttons;
    return state;
}

TEST_F(GamePedalInputTest, ScanFindsControllersAndNamesThem)
{
    pads.present = {{0, pedal(100)}, {3, pedal(200)}};
    // A name that is only whitespace falls back to the generated name, and the other name is
    // trimmed.
    pads.names = {{0, "   "}, {3, "  Expression Pedal X  "}};
    input.start();
    const std::vector<std::pair<int, QString>> expected{{0, "Controle USB 1"}, {3, "Expression Pedal X"}};
    EXPECT_EQ(input.connected(), expected);
    // The first sight of each gives its first reading.
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0], (QuilloGamePadReading{0, pedal(100).axes, 0}));
    EXPECT_EQ(readings[1].padId, 3);
    // Only ids 0 to 15 are ever looked at.
    EXPECT_EQ(*std::max_element(pads.readIds.begin(), pads.readIds.end()), 15);
    EXPECT_EQ(pads.readIds.size(), 16u);
}

TEST_F(GamePedalInputTest, PublishesOnlyChanges)
{
    pads.present = {{1, pedal(1000)}};
    input.start();
    readings.clear();

    // The state is identical to the last one published, so nothing is emitted.
    input.poll();
    EXPECT_TRUE(readings.empty()) << "a pedal at rest publishes nothing";

    pads.present[1].axes[2] = 5000;  // only Z moves
    input.poll();
    ASSERT_EQ(readings.size(), 1u);
    auto expectedAxes = pedal(1000).axes;
    expectedAxes[2] = 5000;
    EXPECT_EQ(readings[0], (QuilloGamePadReading{1, expectedAxes, 0}));

    readings.clear();
    // The value is a bitmask: 4 is bit 2.
    pads.present[1].buttons = 4;  // button 3 down
    input.poll();
    pads.present[1].buttons = 0;
    input.poll();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].buttons, 4u);
    EXPECT_EQ(readings[1].buttons, 0u);
}

TEST_F(GamePedalInputTest, UnplugRemovesAtOnceAndAReturnUnmovedIsQuiet)
{
    pads.present = {{2, pedal(700)}};
    input.start();
    readings.clear();

    pads.present.clear();
    // A failed read during a poll drops the controller at once, without waiting for a scan.
    input.poll();
    EXPECT_TRUE(input.connected().empty());
    input.scan();  // still away
    EXPECT_TRUE(input.connected().empty());

    pads.present = {{2, pedal(700)}};
    pads.readIds.clear();
    // A poll reads only controllers already connected, so an id that came back is not even read
    // until the next scan.
    input.poll();  // the poll never adds
    EXPECT_TRUE(pads.readIds.empty());
    input.scan();
    ASSERT_EQ(input.connected().size(), 1u);
    // The values last seen for id 2 survived the removal, and the returned state matches them, so
    // no reading is sent.
    EXPECT_TRUE(readings.empty()) << "the values last seen for that id are kept";

    pads.present[2].axes[0] = 710;
    input.poll();
    EXPECT_EQ(readings.size(), 1u);
}

TEST_F(GamePedalInputTest, AnUnavailableInterfaceCostsOnlyThePedalsAndIsTriedAgain)
{
    test::DebugLines lines;
    pads.openError = "/dev/input: No such file or directory";
    // Opening fails, so start reports one line and stays stopped. The scan that follows reads
    // nothing, and a later start tries the open again.
    input.start();
    EXPECT_FALSE(input.isStarted());
    EXPECT_EQ(lines.lines(),
              QStringList{"QUILLO PEDAL USB: joystick indisponível: /dev/input: No such file or directory"});
    input.scan();
    EXPECT_TRUE(pads.readIds.empty());

    pads.openError.clear();
    pads.present = {{0, pedal(1)}};
    input.start();
    EXPECT_TRUE(input.isStarted());
    EXPECT_EQ(input.connected().size(), 1u);
}

// The bytes of one joystick event as the device gives them.
std::string jsEvent(std::uint8_t type, std::uint8_t number, std::int16_t value)
{
    // Builds a raw js_event struct, 8 bytes on Linux: a 32-bit time, a 16-bit value and two single
    // bytes. The time is arbitrary.
    js_event event{};
    event.time = 1234;
    event.type = type;
    event.number = number;
    event.value = value;
    return std::string(reinterpret_cast<const char*>(&event), sizeof event);
}

class JoystickPipeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath("js0").toStdString();
        // A FIFO named js0 in the folder stands where the backend looks for joystick device files.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Read and write, so opening never waits for the other end.
        writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
    }
    void TearDown() override
    {
        if (writer >= 0) ::close(writer);
    }
    // The descriptor is non-blocking, so a full pipe makes the write fall short and the assertion
    // fail, rather than hanging.
    void write(const std::string& bytes) { ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    QTemporaryDir folder;
    std::string path;
    int writer = -1;
};

TEST_F(JoystickPipeTest, DecodesInitialAxisAndButtonEvents)
{
    LinuxJoystickBackend backend(folder.path());
    ASSERT_TRUE(backend.open().isEmpty());
    GamePadState state;
    EXPECT_FALSE(backend.read(1, state)) << "no js1 in the folder";

    // Axis values are shifted by 32768: -32767 becomes 1, 0 becomes 32768, and 32767 becomes
    // 65535. Axis 3, never sent, stays 0. Button 2 pressed sets bit 2, giving 4.
    write(jsEvent(JS_EVENT_AXIS | JS_EVENT_INIT, 0, -32767) + jsEvent(JS_EVENT_AXIS | JS_EVENT_INIT, 1, 0) +
          jsEvent(JS_EVENT_AXIS | JS_EVENT_INIT, 2, 32767) + jsEvent(JS_EVENT_BUTTON | JS_EVENT_INIT, 0, 0) +
          jsEvent(JS_EVENT_BUTTON | JS_EVENT_INIT, 2, 1) + jsEvent(JS_EVENT_AXIS, 6, 1000));
    ASSERT_TRUE(backend.read(0, state));
    EXPECT_EQ(state.axes, (std::array<double, 6>{1, 32768, 65535, 0, 0, 0})) << "an axis past the sixth is dropped";
    EXPECT_EQ(state.buttons, 4u);

    // An event cut between two reads is put together again.
    const std::string release = jsEvent(JS_EVENT_BUTTON, 2, 0) + jsEvent(JS_EVENT_AXIS, 0, 16384);
    // 11 bytes is the whole first event (8) plus 3 bytes of the second. The release decodes now,
    // while axis 0 keeps its old value until the rest arrives.
    write(release.substr(0, 11));
    ASSERT_TRUE(backend.read(0, state));
    EXPECT_EQ(state.buttons, 0u);
    EXPECT_EQ(state.axes[0], 1.0);
    write(release.substr(11));
    ASSERT_TRUE(backend.read(0, state));
    // 16384 + 32768 = 49152.
    EXPECT_EQ(state.axes[0], 16384 + 32768.0);

    // The device without its queries falls back to the generic name.
    EXPECT_EQ(backend.productName(0), QString());

    ::close(writer);  // the device goes away
    writer = -1;
    // With the only writer closed, the read end sees end of file and the controller reads as gone.
    EXPECT_FALSE(backend.read(0, state));
}

TEST_F(JoystickPipeTest, ThroughThePedalInputAFirstReadingAndTheFallbackName)
{
    QuilloGamePedalInput input(std::make_unique<LinuxJoystickBackend>(folder.path()));
    std::vector<QuilloGamePadReading> readings;
    QObject::connect(&input, &QuilloGamePedalInput::readingReceived,
                     [&](const QuilloGamePadReading& r) { readings.push_back(r); });
    write(jsEvent(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0) + jsEvent(JS_EVENT_BUTTON | JS_EVENT_INIT, 1, 1));
    input.start();
    const std::vector<std::pair<int, QString>> expected{{0, "Controle USB 1"}};
    EXPECT_EQ(input.connected(), expected);
    ASSERT_EQ(readings.size(), 1u);
    // Axis value 0 becomes 32768, and button 1 pressed sets bit 1, giving 2.
    EXPECT_EQ(readings[0].axes[0], 32768.0);
    EXPECT_EQ(readings[0].buttons, 2u);

    write(jsEvent(JS_EVENT_AXIS, 0, -32767));
    input.poll();
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].axes[0], 1.0);
}

TEST(JoystickAxisPlaces, KnownAxesTakeTheirPlaceAndOthersFillTheRest)
{
    struct Case {
        std::vector<unsigned char> codes;
        std::vector<int> places;
    };
    // X, Y and Z take places 0 to 2, RZ takes 3, RX 4 and RY 5. Throttle claims Z's place and
    // rudder RZ's. Codes with no claim, or whose claim is taken, fill the first free place in
    // order. Past six axes the place is -1, meaning the axis is dropped.
    const Case cases[] = {
        {{ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ}, {0, 1, 2, 4, 5, 3}},
        {{ABS_THROTTLE, ABS_RUDDER}, {2, 3}},
        {{ABS_GAS}, {0}},  // a pedal reporting only the accelerator
        {{ABS_BRAKE, ABS_X, ABS_GAS}, {1, 0, 2}},
        {{ABS_Z, ABS_THROTTLE}, {2, 0}},  // two claims on Z: the second takes the first free place
        {{ABS_X, ABS_Y, ABS_Z, ABS_RZ, ABS_RX, ABS_RY, ABS_HAT0X, ABS_HAT0Y}, {0, 1, 2, 3, 4, 5, -1, -1}},
    };
    for (const auto& c : cases) {
        const auto place = LinuxJoystickBackend::placeAxes(c.codes.data(), int(c.codes.size()));
        for (std::size_t i = 0; i < c.places.size(); ++i) EXPECT_EQ(place[i], c.places[i]) << "axis " << i;
    }
}

}  // namespace
}  // namespace quillo::app
