/*
 * Tests the rack record held in static members of Rack80State and the tap function of TapTempo.
 * Reading a rack document sets the shared record, falling back to reset values for missing or null
 * keys and clamping numbers into range. A value of the wrong kind throws an error naming its key
 * and leaves the record as it was. Writing always emits six keys in a fixed order and leaves out
 * the stored taps. Because the record is shared, the fixture resets it before and after each test.
 */
#include "features/live_screen/rack80/tap_tempo.h"
#include "features/presets/rack80_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quillo::app;
using Json = QuilloJson;

namespace {

// resetForTests runs both before and after each test, so values set here do not leak into other
// tests in the same process.
class Rack80StateTest : public ::testing::Test {
protected:
    void SetUp() override { Rack80State::resetForTests(); }
    void TearDown() override { Rack80State::resetForTests(); }

    // A rack that differs from the initial values everywhere.
    static void setAway()
    {
        // Every field differs from its reset value, so the cases can tell a field that was kept
        // from one that was reset.
        Rack80State::on = true;
        Rack80State::preset = 4;
        Rack80State::mix = 0.35;
        Rack80State::bpm = 90.0;
        Rack80State::muteQuilloFx = false;
        Rack80State::glide = true;
    }
};

struct ReadCase {
    const char* name;
    // An empty optional stands for a preset with no rack document at all, which differs from an
    // empty object.
    std::optional<const char*> document;  // none: no rack document at all
    Json expected;                        // toJson() afterwards, from the setAway() rack
};

TEST_F(Rack80StateTest, ReadsDocumentsIntoTheSharedRecord)
{
    // A missing document only turns the rack off. A partial one resets each absent key to preset
    // 13, mix 1.0, bpm 120, mute on and glide off. Only a boolean true turns it on. Preset is
    // truncated and clamped to 0 to 14, mix is capped at 2.0, and bpm is held in 40 to 400 without
    // rounding.
    const ReadCase cases[] = {
        // No document: off, everything else as it was.
        {"absent", std::nullopt,
         Json::parse(R"({"on":false,"preset":4,"mix":0.35,"bpm":90.0,"muteQuilloFx":false,"glide":true})")},
        {"full", R"({"on":true,"preset":7,"mix":0.5,"bpm":133.0,"muteQuilloFx":true,"glide":false})",
         Json::parse(R"({"on":true,"preset":7,"mix":0.5,"bpm":133.0,"muteQuilloFx":true,"glide":false})")},
        // A partial document: what it lacks is what the preset apply sent for it.
        {"partial", R"({"on":true})",
         Json::parse(R"({"on":true,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"nulls", R"({"on":null,"preset":null,"mix":null})",
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"onOnlyForTrue", R"({"on":"true","preset":2})",
         Json::parse(R"({"on":false,"preset":2,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"onAsNumber", R"({"on":1,"preset":2})",
         Json::parse(R"({"on":false,"preset":2,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"presetAboveRange", R"({"preset":15})",
         Json::parse(R"({"on":false,"preset":14,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"presetTruncated", R"({"preset":3.9})",
         Json::parse(R"({"on":false,"preset":3,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"presetNegative", R"({"preset":-2})",
         Json::parse(R"({"on":false,"preset":0,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"presetHuge", R"({"preset":1e300})",
         Json::parse(R"({"on":false,"preset":14,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"mixAboveRange", R"({"mix":5})",
         Json::parse(R"({"on":false,"preset":13,"mix":2.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})")},
        {"bpmBelowRange", R"({"bpm":20})",
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":40.0,"muteQuilloFx":true,"glide":false})")},
        {"bpmAboveRange", R"({"bpm":1000})",
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":400.0,"muteQuilloFx":true,"glide":false})")},
        {"bpmNotRounded", R"({"bpm":123.4})",
         Json::parse(R"({"on":false,"preset":13,"mix":1.0,"bpm":123.4,"muteQuilloFx":true,"glide":false})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAway();
        if (c.document) {
            const Json document = Json::parse(*c.document);
            // A present document is passed by address, and the absent case passes an empty
            // optional instead.
            Rack80State::fromJson(&document);
        } else {
            Rack80State::fromJson(std::optional<Json>{});
        }
        // Compared through toJson, so each case checks all six keys at once.
        EXPECT_EQ(Rack80State::toJson(), c.expected);
    }
}

TEST_F(Rack80StateTest, AValueOfTheWrongKindNamesItsKeyAndChangesNothing)
{
    // Each entry pairs a document with text its error must contain; a root that is not an object
    // is reported as objeto.
    const char* documents[][2] = {
        {R"({"on":true,"preset":"7"})", "preset"},
        {R"({"on":true,"preset":5,"mix":"alto"})", "mix"},
        {R"({"on":true,"preset":5,"mix":0.5,"bpm":[120]})", "bpm"},
        {R"({"on":true,"preset":5,"muteQuilloFx":1})", "muteQuilloFx"},
        {R"({"on":true,"preset":5,"glide":"sim"})", "glide"},
        {R"([true, 5])", "objeto"},
    };
    for (const auto& [text, key] : documents) {
        SCOPED_TRACE(text);
        setAway();
        const Json before = Rack80State::toJson();
        const Json document = Json::parse(text);
        try {
            Rack80State::fromJson(&document);
            ADD_FAILURE() << "accepted";
        } catch (const QuilloFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
        }
        // The record written before the failed read must equal the one after it, so no field may
        // be changed before the whole document has been checked.
        EXPECT_EQ(Rack80State::toJson(), before);
    }
}

TEST_F(Rack80StateTest, WritesSixKeysInOrderAndNeverTheTaps)
{
    // Stored taps must not appear in the written document, which matches the reset state exactly,
    // key order included.
    Rack80State::taps = {1000, 1500};
    const Json json = Rack80State::toJson();
    EXPECT_EQ(json.dump(), R"({"on":false,"preset":13,"mix":1.0,"bpm":120.0,"muteQuilloFx":true,"glide":false})");
    // What the sheet writes into a preset reads back to the same rack.
    setAway();
    // Writing the setAway rack, resetting, and reading it back must give the same six values.
    const Json written = Rack80State::toJson();
    Rack80State::resetForTests();
    Rack80State::fromJson(&written);
    EXPECT_EQ(Rack80State::toJson(), written);
}

// One tap series: the times fed in, the tempo the last tap should give, and how many taps remain
// stored.
struct TapCase {
    const char* name;
    std::vector<std::int64_t> times;  // ms of each tap, in order
    std::optional<double> lastTempo;  // what the last tap gives
    std::size_t kept;                 // taps held afterwards
};

// Taps at most 2000 ms apart continue a series, and a longer gap keeps only the new tap. At most
// five taps, which is four intervals, are kept. The tempo is 60000 divided by the mean interval,
// so 500, 600 gives 550 ms and about 109.09 bpm, and a lone 100 ms interval gives 600. Two taps in
// the same millisecond give no tempo but are both kept.
TEST(TapTempo, AveragesUpToFourIntervalsAndAPauseStartsANewSeries)
{
    const TapCase cases[] = {
        {"firstTap", {10'000}, std::nullopt, 1},
        {"pairAt2000", {10'000, 12'000}, 30.0, 2},  // exactly 2000 ms still counts
        {"pairAt2001", {10'000, 12'001}, std::nullopt, 1},
        {"fiveAt500", {0, 500, 1000, 1500, 2000}, 120.0, 5},
        {"sixthDropsTheFirst", {0, 400, 900, 1400, 1900, 2400}, 120.0, 5},
        {"uneven", {0, 500, 1100}, 60000.0 / 550.0, 3},
        {"fast", {0, 100}, 600.0, 2},
        {"sameMillisecond", {5000, 5000}, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> taps;
        std::optional<double> tempo;
        // Only the result of the last tap is kept, since the cases state what the final tap
        // returns.
        for (std::int64_t t : c.times) tempo = TapTempo::tap(taps, t);
        ASSERT_EQ(tempo.has_value(), c.lastTempo.has_value());
        if (tempo) {
            EXPECT_DOUBLE_EQ(*tempo, *c.lastTempo);
        }
        // The count of stored taps shows whether the series was restarted or trimmed to five.
        EXPECT_EQ(taps.size(), c.kept);
    }
}

}  // namespace
