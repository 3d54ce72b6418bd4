// The guitar settings' stored list and engine messages, and the input
// calibration's arithmetic and its measurement through the stand-in engine.
#include "fake_engine_fixture.h"
#include "features/rig/guitar_settings.h"
#include "shared/preferences_store.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

namespace quillo::app {
namespace {

using test::Calls;
using test::FakeEngineLibrary;

std::string param(int node, int p, const std::string& value)
{
    // Values are compared as text, so callers write them the way the bridge formats them: 6.0 as
    // "6", 7.5 as "7.5".
    return "quillo_engine_enqueue_parameter(" + std::to_string(node) + "," + std::to_string(p) + "," + value + ")";
}

class RigPreferences : public testing::Test {
protected:
    RigPreferences() : preferences(folder.filePath("preferences.json")) {}
    QTemporaryDir folder;
    PreferencesStore preferences;
};

using GuitarSettingsTest = RigPreferences;

TEST_F(GuitarSettingsTest, ReadsTheStoredListItemByItem)
{
    struct Case {
        std::optional<QStringList> stored;
        QuilloGuitarSettings expected;
    };
    // The defaults are {0, 2, 10.0, 10.0, false, 1}, the list that saving a default object writes.
    const QuilloGuitarSettings d;
    const Case cases[] = {
        {std::nullopt, d},
        {QStringList{"3", "4", "7.5"}, d},  // fewer than four: all defaults, even if they parse
        {QStringList{"3", "4", "7.5", "6.25"}, {3, 4, 7.5, 6.25, false, 1}},
        {QStringList{"3", "4", "7.5", "6.25", "true"}, {3, 4, 7.5, 6.25, true, 1}},
        {QStringList{"5", "1", "2.0", "0.0", "True", "0"}, {5, 1, 2.0, 0.0, false, 0}},
        {QStringList{"x", "2.5", "7,5", "", "true", "um"}, {0, 2, 10.0, 10.0, true, 1}},
        {QStringList{"-1", "9", "-3.5", "1e1", "false", "1"}, {-1, 9, -3.5, 10.0, false, 1}},  // nothing limited
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->join("|").toStdString() : "nothing stored");
        // The key is removed first so that a previous case's list cannot leak into a case that
        // stores nothing.
        preferences.remove(QuilloGuitarSettings::kKey);
        if (c.stored) preferences.setStringList(QuilloGuitarSettings::kKey, *c.stored);
        EXPECT_EQ(QuilloGuitarSettings::load(preferences), c.expected);
    }
}

TEST_F(GuitarSettingsTest, WritesNumbersWithADotWhateverTheLocale)
{
    // A Portuguese environment writes "10,0" with printf; the stored list must not.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when the locale is missing; the test then carries on in the current
    // locale and decides at the end.
    const bool brazilian = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
    ASSERT_TRUE(QuilloGuitarSettings().save(preferences));
    EXPECT_EQ(preferences.getStringList(QuilloGuitarSettings::kKey),
              (QStringList{"0", "2", "10.0", "10.0", "false", "1"}));
    const QuilloGuitarSettings edited{4, 6, 7.25, 0.1, true, 0};
    edited.save(preferences);
    EXPECT_EQ(preferences.getStringList(QuilloGuitarSettings::kKey),
              (QStringList{"4", "6", "7.25", "0.1", "true", "0"}));
    EXPECT_EQ(QuilloGuitarSettings::load(preferences), edited);
    // The locale is restored before any skip or failure, so later tests run in the previous
    // locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!brazilian) {
        // The checks have already run by this point. In CI a missing locale fails the test;
        // elsewhere the test is skipped.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "the pt_BR.UTF-8 locale is missing (scripts/setup generates it)";
        GTEST_SKIP() << "no pt_BR locale installed: checked in the C locale only";
    }
}

TEST(GuitarSettingsSend, PreampCorrectionThenTheFiveGuitarMessages)
{
    FakeEngineLibrary fake;
    auto bridge = fake.bridge();
    EXPECT_TRUE((QuilloGuitarSettings{3, 5, 7.5, 6.0, true, 0}.applyTo(*bridge)));
    // With {3,5,7.5,6.0,true,0} the first message carries "0", the flag goes as "1", and the first
    // field's 3 is sent last.
    EXPECT_EQ(fake.callsSinceClear(), (Calls{param(15, 27, "0"), param(10, 8, "1"), param(10, 4, "5"),
                                             param(10, 5, "7.5"), param(10, 6, "6"), param(10, 3, "3")}));
    fake.clearCalls();
    // Six enqueues were already made, so position 9 is the third message of this send.
    fake.script("enqueue_refuse", "9");  // counted from the first enqueue: the next send's position
    EXPECT_FALSE(QuilloGuitarSettings().applyTo(*bridge));
    // A refusal only turns the result false; the remaining messages are still sent.
    EXPECT_EQ(fake.callsSinceClear().size(), 6u) << "all are sent even after a refusal";
    bridge->dispose();
}

TEST(InputCalibrationArithmetic, TrimBringsThePeakToMinus18)
{
    struct Case {
        double peak, savedTrim;
        std::optional<std::pair<double, double>> expected;
    };
    const Case cases[] = {
        {0.5, 0.0, std::pair{-6.0206, -11.9794}},
        {0.5, 6.0, std::pair{-12.0206, -5.9794}},
        {0.002, 0.0, std::pair{-53.979, 24.0}},  // asks for +36 dB: limited
        {1.0, -24.0, std::pair{24.0, -24.0}},
        {0.001, 0.0, std::pair{-60.0, 24.0}},
        {0.0005, 0.0, std::nullopt},
        {0.0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << " trim " << c.savedTrim);
        // peakDb is 20·log10(peak) minus the saved trim, and trimDb is -18 minus peakDb, limited
        // to ±24. For 0.5 with trim 6: -6.0206 - 6 = -12.0206, giving -18 + 12.0206 = -5.9794.
        const auto got = QuilloInputCalibration::evaluate(c.peak, c.savedTrim);
        // A peak of 0.001 still gives a result, while 0.0005 and 0 give none.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->peakDb, c.expected->first, 1e-3);
        EXPECT_NEAR(got->trimDb, c.expected->second, 1e-3);
    }
}

using InputCalibrationTest = RigPreferences;

std::optional<QuilloCalibrationResult> runCalibration(QuilloInputCalibration& calibration,
                                                      std::shared_ptr<QuilloEngineBridge> bridge, int measureMs)
{
    QEventLoop loop;
    QObject context;
    std::optional<QuilloCalibrationResult> result;
    // done covers a callback that runs before exec; without it, exec would wait for a quit that
    // has already happened.
    bool done = false;
    // context is passed to calibrate and lives until this function returns.
    calibration.calibrate(std::move(bridge), &context, [&](auto r) {
        result = r;
        done = true;
        loop.quit();
    }, measureMs);
    if (!done) loop.exec();
    return result;
}

TEST_F(InputCalibrationTest, StoresAndSendsTheTrimOrLeavesItWhenQuiet)
{
    FakeEngineLibrary fake;
    std::shared_ptr<QuilloEngineBridge> bridge = fake.bridge();
    QuilloInputCalibration calibration(preferences);
    EXPECT_EQ(calibration.load(), 0.0);
    calibration.applySaved(*bridge);
    // With nothing stored, the trim sent is 0.
    EXPECT_EQ(fake.callsSinceClear(), Calls{param(10, 2, "0")});

    preferences.setDouble(QuilloInputCalibration::kKey, 6.0);
    fake.script("input_peak", "0.5");
    fake.clearCalls();
    const auto result = runCalibration(calibration, bridge, 10);
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(result->trimDb, -5.9794, 1e-3);
    EXPECT_EQ(preferences.getDouble(QuilloInputCalibration::kKey), result->trimDb);
    const Calls calls = fake.callsSinceClear();
    ASSERT_EQ(calls.size(), 3u);
    // Two reads of the peak hold precede the single trim message.
    EXPECT_EQ(calls[0], "quillo_engine_take_input_peak_hold()");
    EXPECT_EQ(calls[1], "quillo_engine_take_input_peak_hold()");
    // Only a prefix is compared because the trailing digits depend on how the double is formatted.
    EXPECT_EQ(calls[2].rfind("quillo_engine_enqueue_parameter(10,2,-5.979", 0), 0u) << calls[2];

    fake.script("input_peak", "0.0005");
    fake.clearCalls();
    EXPECT_FALSE(runCalibration(calibration, bridge, 10).has_value());
    // A quiet input leaves the stored trim unchanged.
    EXPECT_EQ(preferences.getDouble(QuilloInputCalibration::kKey), result->trimDb);
    // Only the two peak reads are made, and no trim message is sent.
    EXPECT_EQ(fake.callsSinceClear().size(), 2u) << "nothing sent";
    bridge->dispose();
}

}  // namespace
}  // namespace quillo::app
