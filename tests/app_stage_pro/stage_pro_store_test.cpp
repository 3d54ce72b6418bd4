// The routing saved per interface and what reaches the engine after a start,
// through the real bridge over the recording stand-in engine.
#include "fake_engine_fixture.h"
#include "live_screen_fixture.h"
#include "live_test_support.h"

#include "engine_bridge/engine_bridge.h"
#include "features/stage_pro/stage_pro_store.h"
#include "shared/preferences_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quillo::app;
using quillo::test::Calls;

namespace {

// Matches the output name in kTwoByTwo, so routings saved under it belong to the open interface.
const QString kDevice = QStringLiteral("Interface USB");
// The suffix of an older key that follows the device name; the table shows a routing under it
// moved to the plain key.
const QString kLegacy = QStringLiteral(" (selecionado explicitamente)");
// Output, its channels, input, its channels, mode, rate, period.
const char* const kTwoByTwo = "Interface USB\t2\tInterface USB\t2\tCOMPARTILHADO\t48000\t256";

// The click level defaults to -60 dB unless a case gives one, as the monitors do with -9.
StageOutput output(int channel, int channels, StageRole role, double clickDb = -60.0)
{
    StageOutput o;
    o.channel = channel;
    o.channels = channels;
    o.role = role;
    o.clickDb = clickDb;
    return o;
}

// The compact JSON text of a routing, the form it is stored in.
QString text(const StageProConfig& c) { return QString::fromStdString(c.toJson().dump()); }

const StageProConfig kPaAndMonitor{
    .enabled = true, .outputs = {output(0, 1, StageRole::foh), output(1, 1, StageRole::monitor, -9)}};
const StageProConfig kPaOnly{.enabled = true, .outputs = {output(0, 2, StageRole::foh)}};

// The floats of each block sent, read back from the call log.
std::vector<std::vector<float>> sentBlocks(const Calls& calls)
{
    // Each call reads as "quillo_engine_stage_set_config([v1|v2|...],144)"; the floats between
    // "([" and the first "]" are split on "|" and parsed one by one.
    const std::string head = "quillo_engine_stage_set_config([";
    std::vector<std::vector<float>> blocks;
    for (const auto& line : calls) {
        if (line.rfind(head, 0) != 0) continue;
        std::vector<float> block;
        // find(']') counts from the start of the line, so subtracting the head's length gives the
        // length of the list.
        std::istringstream in(line.substr(head.size(), line.find(']') - head.size()));
        for (std::string item; std::getline(in, item, '|');) block.push_back(std::strtof(item.c_str(), nullptr));
        // Every block call must end with "],144)"; one that does not fails the test but is still
        // counted.
        EXPECT_TRUE(line.ends_with("],144)")) << line;
        blocks.push_back(block);
    }
    return blocks;
}

// The audio-log notes written, in order.
std::vector<std::string> notes(const Calls& calls)
{
    const std::string head = "quillo_engine_log_note(\"";
    std::vector<std::string> out;
    for (const auto& line : calls)
        if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size(), line.size() - head.size() - 2));
    return out;
}

std::vector<float> floats(const StageProConfig& c)
{
    // Copied into a vector so it compares directly with the parsed blocks.
    const auto block = c.toFloats();
    return {block.begin(), block.end()};
}

// --- The store table --------------------------------------------------------------

struct StoreCase {
    const char* name;
    std::map<QString, QString> stored;  // key suffix after the device name -> text
    // Its fields give the first two values compared in the store, the interface name and its
    // output count, as kTwoByTwo and the four-output case show.
    const char* stageInfo;              // null: the engine has no interface open
    // No value means no stage_config block may be sent.
    std::optional<StageProConfig> sent;
    std::vector<std::string> notes;
    // Every stored key for the device after the call, by suffix: "" for the plain key and kLegacy
    // for the older one.
    std::map<QString, QString> storedAfter;
};

class StageProStoreTable : public ::testing::TestWithParam<StoreCase> {
protected:
    quillo::test::ScopedHome home;
    PreferencesStore preferences{home.path() + "/preferences.json"};
    quillo::test::FakeEngineLibrary fake;
    std::unique_ptr<QuilloEngineBridge> bridge = fake.bridge();

    // Collects every key beginning with the device's key; a value that is not text shows as "<no
    // text>", so a non-text value is still counted.
    std::map<QString, QString> storedRoutings() const
    {
        std::map<QString, QString> out;
        const QString prefix = QuilloStageProStore::_key(kDevice);
        for (const QString& key : preferences.keys())
            if (key.startsWith(prefix)) out[key.mid(prefix.size())] = preferences.getString(key).value_or("<no text>");
        return out;
    }
};

TEST_P(StageProStoreTable, SendsLogsAndKeepsWhatTheCaseSays)
{
    const StoreCase& c = GetParam();
    // Stores each of the case's texts under the device key plus its suffix before the call is
    // made.
    for (const auto& [suffix, value] : c.stored) preferences.setString(QuilloStageProStore::_key(kDevice) + suffix, value);
    if (c.stageInfo) fake.script("stage_info", c.stageInfo);

    // Only an engine with no interface open yet leaves the routing for later.
    EXPECT_EQ(QuilloStageProStore::applySavedAfterStart(*bridge, preferences), c.stageInfo != nullptr);

    const Calls calls = fake.callsSinceClear();
    const auto blocks = sentBlocks(calls);
    if (c.sent) {
        ASSERT_EQ(blocks.size(), 1u);
        // The block sent must match the case's routing float for float.
        EXPECT_EQ(blocks[0], floats(*c.sent));
    } else {
        EXPECT_TRUE(blocks.empty());
    }
    EXPECT_EQ(notes(calls), c.notes);
    EXPECT_EQ(storedRoutings(), c.storedAfter);
    // The order: the block goes before the note that tells it went.
    if (c.sent) {
        // Finds the first call whose text contains the given part; comparing the two positions
        // checks the block goes first.
        auto named = [&](const char* part) {
            return std::find_if(calls.begin(), calls.end(), [part](const auto& l) { return l.find(part) != l.npos; });
        };
        EXPECT_LT(named("set_config"), named("log_note"));
    }
}

const StageProConfig kOff{.enabled = false, .outputs = {output(0, 2, StageRole::foh)}};
// The monitor starts at channel index 2 with two channels, so it needs outputs 3-4 and fits only
// where four outputs are reported.
const StageProConfig kOn34{.enabled = true, .outputs = {output(0, 1, StageRole::foh), output(2, 2, StageRole::monitor, -9)}};
const StageProConfig kNoOutputs{.enabled = true};
// The click is on but the only output is FOH, which the store reports as a warning and still
// sends.
const StageProConfig kClickNowhere{.enabled = true, .outputs = {output(0, 2, StageRole::foh)}, .clickOn = true};
const QString kUnreadable = QStringLiteral(R"({"enabled":true,"bpb":1e12})");

// The cases show which key is read when both exist (the plain one), that the older one is moved to
// the plain key and not deleted when both exist, that an unreadable older text still moves, and
// that a routing for another interface, a disabled one or one with no interface open sends
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageProStoreTable,
    ::testing::Values(
        StoreCase{"LegacyKeyOnly", {{kLegacy, text(kPaAndMonitor)}}, kTwoByTwo, kPaAndMonitor,
                  {"STAGE_PRO aplicado de \"Interface USB\" (2 saidas)"}, {{"", text(kPaAndMonitor)}}},
        StoreCase{"BothKeysThePlainOneWins", {{"", text(kPaOnly)}, {kLegacy, text(kPaAndMonitor)}}, kTwoByTwo, kPaOnly,
                  {"STAGE_PRO aplicado de \"Interface USB\" (1 saidas)"},
                  {{"", text(kPaOnly)}, {kLegacy, text(kPaAndMonitor)}}},
        StoreCase{"DisabledNothingSentNoLogLine", {{"", text(kOff)}}, kTwoByTwo, std::nullopt, {}, {{"", text(kOff)}}},
        StoreCase{"DoesNotFitInTwoOutputs", {{"", text(kOn34)}}, kTwoByTwo, std::nullopt,
                  {"STAGE_PRO salvo para \"Interface USB\" nao cabe em 2 saidas: mantido desligado"},
                  {{"", text(kOn34)}}},
        StoreCase{"FitsWhenTheInterfaceReportsMoreOutputs", {{"", text(kOn34)}},
                  "Interface USB\t4\tInterface USB\t2\tCOMPARTILHADO\t48000\t256", kOn34,
                  {"STAGE_PRO aplicado de \"Interface USB\" (2 saidas)"}, {{"", text(kOn34)}}},
        StoreCase{"NoOutputsSentWithZero", {{"", text(kNoOutputs)}}, kTwoByTwo, kNoOutputs,
                  {"STAGE_PRO aplicado de \"Interface USB\" (0 saidas)"}, {{"", text(kNoOutputs)}}},
        StoreCase{"WarningsAreCountedNotStopping", {{"", text(kClickNowhere)}}, kTwoByTwo, kClickNowhere,
                  {"STAGE_PRO aplicado de \"Interface USB\" (1 saidas, avisos: 1)"}, {{"", text(kClickNowhere)}}},
        StoreCase{"AnotherInterfacesRouting", {{"", text(kPaOnly)}},
                  "Outra Interface\t2\tOutra Interface\t2\tCOMPARTILHADO\t48000\t256", std::nullopt, {},
                  {{"", text(kPaOnly)}}},
        StoreCase{"NoInterfaceOpen", {{"", text(kPaOnly)}}, nullptr, std::nullopt, {}, {{"", text(kPaOnly)}}},
        StoreCase{"UnreadableTextStays", {{"", kUnreadable}}, kTwoByTwo, std::nullopt, {}, {{"", kUnreadable}}},
        StoreCase{"UnreadableLegacyTextStillMoves", {{kLegacy, kUnreadable}}, kTwoByTwo, std::nullopt, {},
                  {{"", kUnreadable}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Around the table -------------------------------------------------------------

class StageProStore : public ::testing::Test {
protected:
    quillo::test::ScopedHome home;
    quillo::test::FakeEngineLibrary fake;
};

// Each bad text, of a wrong type, out of range, not an object, cut short or empty, loads as
// nothing and is left in the preferences as it was.
TEST_F(StageProStore, AnUnreadableRoutingReadsAsNothingUntilTheNextSave)
{
    PreferencesStore preferences(home.path() + "/preferences.json");
    for (const char* bad : {R"({"bpm":"rápido"})", R"({"outputs":[{"ch":1e10}]})", "[1,2]", "{", ""}) {
        preferences.setString(QuilloStageProStore::_key(kDevice), QString::fromUtf8(bad));
        EXPECT_FALSE(QuilloStageProStore::load(kDevice, preferences)) << bad;
        EXPECT_EQ(preferences.getString(QuilloStageProStore::_key(kDevice)), QString::fromUtf8(bad));
    }
    // A value that is not text at all is unreadable too, and no older routing moves over it.
    preferences.setInt(QuilloStageProStore::_key(kDevice), 7);
    // A non-text value under the plain key still blocks the older routing: it is neither loaded
    // nor moved, and it stays under its own key.
    preferences.setString(QuilloStageProStore::_key(kDevice) + kLegacy, text(kPaOnly));
    EXPECT_FALSE(QuilloStageProStore::load(kDevice, preferences));
    EXPECT_TRUE(preferences.contains(QuilloStageProStore::_key(kDevice) + kLegacy));

    // A save over the unreadable value makes the key readable again.
    QuilloStageProStore::save(kDevice, kPaAndMonitor, preferences);
    const auto loaded = QuilloStageProStore::load(kDevice, preferences);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), kPaAndMonitor.toJson());
}

// The key carries the device name as it is, whatever it holds, and the file
// holds the compact JSON text under it (read back by Qt's own JSON reader).
TEST_F(StageProStore, SavesUnderTheDeviceNameAsItIs)
{
    const QString file = home.path() + "/preferences.json";
    // The name holds slashes, a backslash, colons, an equals sign and a non-ASCII letter, all kept
    // as they are in the key.
    const QString name = QStringLiteral("hw:CARD=Mesa/1 \\ a=b :: Placa de Som Ü");
    {
        PreferencesStore preferences(file);
        QuilloStageProStore::save(name, kPaAndMonitor, preferences);
    }
    // The file is read only after the first store is out of scope; it must hold exactly one key,
    // the versioned prefix and the name.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(all.keys(), QStringList{QStringLiteral("quillo_stage_pro_v1::") + name});
    EXPECT_EQ(all.value(QStringLiteral("quillo_stage_pro_v1::") + name).toString(), text(kPaAndMonitor));

    // A second store opened on the same file reads the same routing back.
    PreferencesStore reopened(file);
    const auto loaded = QuilloStageProStore::load(name, reopened);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), kPaAndMonitor.toJson());
}

// Preferences that cannot be written (their folder is a file): the move of an
// older routing and a save fail loudly, and the older routing is not removed.
TEST_F(StageProStore, AFailedWriteReachesTheCallerAndLosesNothing)
{
    // A plain file named "blocker" makes the preferences folder impossible to create.
    QFile blocker(home.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesStore preferences(home.path() + "/blocker/preferences.json");
    preferences.setString(QuilloStageProStore::_key(kDevice) + kLegacy, text(kPaOnly));

    auto bridge = fake.bridge();
    fake.script("stage_info", kTwoByTwo);
    // The move of the older routing throws to the caller, and the older text is still there after
    // it.
    EXPECT_THROW(QuilloStageProStore::applySavedAfterStart(*bridge, preferences), std::runtime_error);
    EXPECT_EQ(preferences.getString(QuilloStageProStore::_key(kDevice) + kLegacy), text(kPaOnly));
    EXPECT_THROW(QuilloStageProStore::save(kDevice, kPaOnly, preferences), std::runtime_error);
    bridge->dispose();
}

TEST_F(StageProStore, ADisposedBridgeReachesTheCaller)
{
    PreferencesStore preferences(home.path() + "/preferences.json");
    QuilloStageProStore::save(kDevice, kPaOnly, preferences);
    auto bridge = fake.bridge();
    bridge->dispose();
    fake.clearCalls();
    // The error reaches the caller before any engine call is made.
    EXPECT_THROW(QuilloStageProStore::applySavedAfterStart(*bridge, preferences), QuilloEngineStateError);
    EXPECT_TRUE(fake.callsSinceClear().empty());
}

// --- From the live screen's start -------------------------------------------------

using StageProFromTheLiveScreen = quillo::test::LiveScreenFixture;

TEST_F(StageProFromTheLiveScreen, TheStartSendsTheRoutingSavedInTheScreensPreferences)
{
    QuilloStageProStore::save(kDevice, kPaAndMonitor, preferences);
    fake.script("stage_info", kTwoByTwo);
    auto o = options();
    // With no callback given, the store itself applies the routing on start.
    o.stagePro = nullptr;  // the store itself
    auto screen = std::make_unique<LiveScreenController>(o, LiveScreenArguments{});
    screen->start();
    quillo::test::settle();

    const Calls calls = fake.callsSinceClear();
    // Only the calls after the audio start are checked, so the block and its note must come after
    // it.
    const auto start = std::find(calls.begin(), calls.end(), "quillo_engine_start_audio()");
    ASSERT_NE(start, calls.end());
    // Exactly one block, equal to the saved routing, and exactly one note naming two outputs.
    const Calls after(start, calls.end());
    const auto blocks = sentBlocks(after);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], floats(kPaAndMonitor));
    EXPECT_EQ(notes(after), std::vector<std::string>{"STAGE_PRO aplicado de \"Interface USB\" (2 saidas)"});
}

// A routing that fails to apply is reported, and the start goes on to the first bank.
TEST_F(StageProFromTheLiveScreen, AFailedApplyDoesNotStopTheStart)
{
    auto o = options();
    // A callback that throws, as a failed preferences write would.
    o.stagePro = [](QuilloEngineBridge&) -> bool { throw std::runtime_error("as preferências não foram gravadas"); };
    auto screen = std::make_unique<LiveScreenController>(o, LiveScreenArguments{});
    screen->start();
    quillo::test::settle();
    // The start still finishes: the screen reports itself started on the first bank, and drive
    // model 0 is selected in the engine.
    EXPECT_TRUE(screen->isStarted());
    EXPECT_EQ(screen->currentBank().name, QStringLiteral("BANK 1 VIOLÃO"));
    const Calls calls = fake.callsSinceClear();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "quillo_engine_select_drive_model(0)"), calls.end());
}

}  // namespace
