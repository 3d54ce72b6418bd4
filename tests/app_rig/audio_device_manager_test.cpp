// The saved audio choices and what reaches the engine before the audio starts.
#include "fake_engine_fixture.h"
#include "features/rig/audio_device_manager.h"
#include "qt/debug_lines.h"
#include "shared/preferences_store.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

using test::Calls;
using test::FakeEngineLibrary;

class DeviceManagerTest : public testing::Test {
protected:
    // The members are built in declaration order, so folder exists before preferences reads its
    // path and preferences before manager. Both device lists hold a USB entry and a "default"
    // entry, and the third column is 1 only on the "default" entry.
    DeviceManagerTest() : preferences(folder.filePath("preferences.json")), manager(preferences), bridge(fake.bridge())
    {
        fake.script("capture_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\ndefault\tPadrão\t1\n");
        fake.script("render_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\ndefault\tPadrão\t1\n");
    }
    // dispose runs in the destructor body, before any member is destroyed, so the fake library is
    // still alive while the bridge shuts down.
    ~DeviceManagerTest() override { bridge->dispose(); }

    // The calls that set the engine up, without the list reads in between.
    Calls settingCalls()
    {
        Calls out;
        // A prefix match (rfind at position 0) keeps only the setter calls and the log notes, and
        // drops the device list reads that the manager makes in between.
        for (const auto& c : fake.callsSinceClear())
            if (c.rfind("quillo_engine_set_", 0) == 0 || c.rfind("quillo_engine_log_note", 0) == 0) out.push_back(c);
        // The recorded calls are cleared, so each call to settingCalls returns only what happened
        // since the previous one.
        fake.clearCalls();
        return out;
    }

    QTemporaryDir folder;
    PreferencesStore preferences;
    QuilloAudioDeviceManager manager;
    FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge;
};

// The text goes in unescaped, so the expected string matches the recorded call only while the text
// holds no quotes.
std::string note(const std::string& text) { return "quillo_engine_log_note(\"" + text + "\")"; }

std::string systemNote()
{
    // The note is built at run time from the host's product name and executable path, so it
    // matches on any machine that runs the test.
    return note("sistema=" + QSysInfo::prettyProductName().toStdString() +
                " app=" + QCoreApplication::applicationFilePath().toStdString());
}

TEST_F(DeviceManagerTest, NothingSavedMeansAutomaticEverywhere)
{
    EXPECT_EQ(manager.audioBackend(*bridge), (QuilloAudioBackendChoice{0, 0, ""}));
    // Drops whatever audioBackend recorded, so that only applyPersistedSelection's calls are
    // compared.
    fake.clearCalls();
    manager.applyPersistedSelection(*bridge);
    // The call order is fixed: backend, capture id, render id, input channel, then the two notes.
    // Empty ids and channel -1 stand for the automatic choice.
    EXPECT_EQ(settingCalls(), (Calls{R"(quillo_engine_set_audio_backend(0,"",0))",
                                     R"(quillo_engine_set_preferred_capture_device_id(""))",
                                     R"(quillo_engine_set_preferred_render_device_id(""))",
                                     "quillo_engine_set_input_channel(-1)", systemNote(),
                                     note("escolha salva: entrada=automatico saida=automatico canal=automatico")}));
    // audioBackend computes the first-run choice without writing it back.
    EXPECT_FALSE(preferences.contains(QuilloAudioDeviceManager::kBackendKey)) << "reading stores nothing";
}

TEST_F(DeviceManagerTest, SavedDevicesPresentAbsentAndTheDefaultSentinel)
{
    manager.setSelectedCaptureId("hw:CARD=USB,DEV=0");
    manager.setSelectedRenderId("hw:CARD=Gone,DEV=0");
    manager.setSelectedInputChannel(0);
    // The backend arguments are backend 2, buffer 0 and no driver; the call below shows them as
    // (2,"",0).
    manager.saveAudioBackend(2, 0, "");
    test::DebugLines lines;
    manager.applyPersistedSelection(*bridge);
    // Only the render id is missing from the list, so exactly one warning is logged; the listed
    // capture id passes silently.
    EXPECT_EQ(lines.lines(), QStringList{"QUILLO AUDIO: saída salva \"hw:CARD=Gone,DEV=0\" não encontrada, usando a "
                                         "escolha automática"});
    // The missing render id goes to the engine as "" (automatic). The note shows the channel
    // one-based: stored 0 appears as canal=1.
    EXPECT_EQ(settingCalls(), (Calls{R"(quillo_engine_set_audio_backend(2,"",0))",
                                     R"(quillo_engine_set_preferred_capture_device_id("hw:CARD=USB,DEV=0"))",
                                     R"(quillo_engine_set_preferred_render_device_id(""))",
                                     "quillo_engine_set_input_channel(0)", systemNote(),
                                     note("escolha salva: entrada=hw:CARD=USB,DEV=0 saida=automatico canal=1")}));
    EXPECT_EQ(manager.selectedRenderId(), "hw:CARD=Gone,DEV=0") << "kept for when it comes back";

    // No list came back (a sound server that hangs): the saved device is not taken for gone.
    fake.script("render_devices", "");
    manager.applyPersistedSelection(*bridge);
    // Index 2 is the render call in the fixed order checked above.
    EXPECT_EQ(settingCalls()[2], R"(quillo_engine_set_preferred_render_device_id("hw:CARD=Gone,DEV=0"))");

    // The system-default sentinel is never "gone".
    manager.setSelectedRenderId("__QUILLO_WINDOWS_DEFAULT__");
    manager.setSelectedCaptureId("");
    manager.setSelectedInputChannel(3);
    manager.applyPersistedSelection(*bridge);
    const Calls calls = settingCalls();
    EXPECT_EQ(calls[2], R"(quillo_engine_set_preferred_render_device_id("__QUILLO_WINDOWS_DEFAULT__"))");
    EXPECT_EQ(calls[3], "quillo_engine_set_input_channel(3)");
    // Index 4 is the system note, so the summary note is at index 5. Channel 3 is shown as
    // canal=4.
    EXPECT_EQ(calls[5], note("escolha salva: entrada=automatico saida=__QUILLO_WINDOWS_DEFAULT__ canal=4"));
}

// The device a stored choice plays on: automatic and the system default use
// the running audio's device, else the listed default; an id only itself.
TEST(DeviceInUse, AutomaticDefaultAndChosenDevices)
{
    const QString sentinel = QStringLiteral("__QUILLO_WINDOWS_DEFAULT__");
    const QList<QuilloAudioDevice> withDefault{{"hw:CARD=USB,DEV=0", "Interface USB", false}, {"default", "Padrão", true}};
    const QList<QuilloAudioDevice> noDefault{{"hw:CARD=USB,DEV=0", "Interface USB", false}};
    const std::optional<QString> idle;
    const std::optional<QString> running = QStringLiteral("Interface USB");
    // Each case pairs a stored id, a device list and an optional running device name with the
    // expected device. An empty optional means the audio is idle.
    const struct {
        const char* stored;
        QList<QuilloAudioDevice> listed;
        std::optional<QString> running;
        std::optional<QString> expected;
    } cases[] = {
        {"", withDefault, idle, QStringLiteral("Padrão")},
        {"", withDefault, running, QStringLiteral("Interface USB")},
        {"", noDefault, idle, std::nullopt},
        {"", noDefault, running, QStringLiteral("Interface USB")},
        {"", {}, idle, std::nullopt},
        {"", {}, QString(), std::nullopt},  // a running audio that names no device proves nothing
        {"__QUILLO_WINDOWS_DEFAULT__", withDefault, idle, QStringLiteral("Padrão")},
        {"__QUILLO_WINDOWS_DEFAULT__", {}, idle, std::nullopt},
        {"__QUILLO_WINDOWS_DEFAULT__", {}, running, QStringLiteral("Interface USB")},
        {"hw:CARD=USB,DEV=0", withDefault, idle, QStringLiteral("Interface USB")},
        {"hw:CARD=USB,DEV=0", noDefault, running, QStringLiteral("Interface USB")},
        {"hw:CARD=Gone,DEV=0", withDefault, idle, std::nullopt},
        // The engine plays a gone device's stand-in, but the chosen device is still missing.
        {"hw:CARD=Gone,DEV=0", withDefault, running, std::nullopt},
        {"default", withDefault, idle, QStringLiteral("Padrão")},
    };
    for (const auto& c : cases) {
        // The trace labels each failure with its stored id, the list size and the running name,
        // because the loop runs every case under one test name.
        SCOPED_TRACE(testing::Message() << "stored \"" << c.stored << "\", " << c.listed.size() << " listed, running "
                                        << (c.running ? c.running->toStdString() : "no"));
        // As the cases show, a stored id is matched against the list alone; a running name only
        // answers for "" or the sentinel, and only when it is non-empty.
        EXPECT_EQ(deviceInUse(QString::fromLatin1(c.stored), sentinel, c.listed, c.running), c.expected);
    }
}

TEST_F(DeviceManagerTest, DevicesInUseReadTheOpenDevicesOnlyWhileTheAudioRuns)
{
    // Neither list has a default entry, so an automatic choice has nothing to fall back on while
    // the audio is idle.
    fake.script("capture_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\n");
    fake.script("render_devices", "hw:CARD=USB,DEV=0\tInterface USB\t0\n");
    // The stage report names "Interface USB" in its first and third fields; while the audio runs,
    // devicesInUse reports that name.
    fake.script("stage_info", "Interface USB\t2\tInterface USB\t2\tCOMPARTILHADO\t48000\t256");
    manager.setSelectedRenderId(QStringLiteral("hw:CARD=Gone,DEV=0"));
    EXPECT_EQ(manager.devicesInUse(*bridge).input, std::nullopt) << "no default listed, no audio";

    fake.script("start_audio", "1");
    // The fake is scripted to report success, so the running branch can be reached.
    ASSERT_TRUE(bridge->startAudio());
    const QuilloDevicesInUse running = manager.devicesInUse(*bridge);
    EXPECT_EQ(running.input, QStringLiteral("Interface USB"));
    // The render choice holds an id that is not listed, so a running device does not stand in for
    // it.
    EXPECT_EQ(running.output, std::nullopt) << "a stored device that is gone stays missing";

    bridge->stopAudio();
    // Once stopped, the reading is back to the idle result, because it does not keep the previous
    // run's device.
    EXPECT_EQ(manager.devicesInUse(*bridge).input, std::nullopt) << "the last run's device is not proof";
}

TEST_F(DeviceManagerTest, BackendFirstRunRuleAndStoredValues)
{
    fake.script("asio_compiled", "1");
    // With nothing stored, the first driver whose name does not carry the excluded word is picked
    // (backend 1, buffer 0). Here that is the second entry.
    fake.script("asio_drivers", "My ASIO4ALL v2\nReal Driver\n");
    EXPECT_EQ(manager.audioBackend(*bridge), (QuilloAudioBackendChoice{1, 0, "Real Driver"}));
    fake.script("asio_drivers", "ASIO4ALL\nasio4all 2\n");
    // Every entry carries the excluded word in some letter case, so the choice falls back to
    // {0,0,""}.
    EXPECT_EQ(manager.audioBackend(*bridge), (QuilloAudioBackendChoice{0, 0, ""}));

    manager.saveAudioBackend(1, 256, "Real Driver");
    // Stored values replace the first-run rule entirely.
    EXPECT_EQ(manager.audioBackend(*bridge), (QuilloAudioBackendChoice{1, 256, "Real Driver"}));
    fake.clearCalls();
    manager.applyPersistedSelection(*bridge);
    // The engine call takes the driver before the buffer, in the opposite order to the choice
    // struct.
    EXPECT_EQ(settingCalls().front(), R"(quillo_engine_set_audio_backend(1,"Real Driver",256))");
    // The three keys are not in alphabetical order, so this pins the order in which the store
    // reports them after saveAudioBackend.
    EXPECT_EQ(preferences.keys().mid(0, 3),
              (QStringList{"quillo_audio_backend", "quillo_asio_driver", "quillo_asio_buffer"}));
}

TEST_F(DeviceManagerTest, UsbIdsOfOtherPlatformsAreStoredValuesThatDoNothing)
{
    preferences.setInt(QuilloAudioDeviceManager::kAndroidInputKey, 5);
    preferences.setInt(QuilloAudioDeviceManager::kAndroidOutputKey, 7);
    EXPECT_EQ(manager.selectedAndroidInputId(), 5);
    EXPECT_EQ(manager.selectedAndroidOutputId(), 7);
    // The stored ids are read back as 5 and 7, yet they resolve to {0,0} here.
    EXPECT_EQ(manager.resolveAndroidDeviceIds(), (QuilloUsbDeviceIds{0, 0}));
}

}  // namespace
}  // namespace quillo::app
