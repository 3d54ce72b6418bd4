/*
 * Checks that the tone library's number, size, rate, channel, technical-line and date texts always
 * come out in Brazilian form (comma decimals, Portuguese words), whatever C and Qt locale the
 * process runs under. One table of expectations runs under "C" and again under pt_BR, so any
 * formatting that followed the process locale would fail one of the two runs. The date test pins
 * TZ for its checks and then puts the earlier value back.
 */
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/presentation/tone_ui.h"
#include "test_items.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace quillo::app {
namespace {

// Runs `body` with the process locale set to `name`, then restores "C".
template <typename F>
bool underLocale(const char* name, F&& body)
{
    // A failed setlocale changes nothing and skips the body, so the caller gets false and can skip
    // the test. The Qt default takes only the part before the dot, so "pt_BR.UTF-8" becomes
    // "pt_BR".
    if (!std::setlocale(LC_ALL, name)) return false;
    QLocale::setDefault(QLocale(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0)));
    body();
    // The code restores "C" rather than the earlier locale, so every later test starts from C.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    return true;
}

void numberTable()
{
    // Rounding goes half away from zero: 0.25 to one decimal gives "0,3", -0.25 gives "-0,3" and
    // 2.5 with no decimals gives "3". 1.005 gives "1,00" because the nearest double is just under
    // 1.005. A result that rounds to zero loses its sign (-0.04 gives "0,0", -0.0 gives "0,00").
    // Large values print every digit, with no grouping and no exponent.
    const struct {
        int decimals;
        double x;
        const char* text;
    } dec[] = {
        {2, 0.5, "0,50"},   {1, 44.1, "44,1"},    {0, 170.66666666666666, "171"}, {1, -3.25, "-3,3"},
        {1, 0.25, "0,3"},   {1, -0.25, "-0,3"},   {2, 1.005, "1,00"},             {0, 0.5, "1"},
        {0, 2.5, "3"},      {1, 9.96, "10,0"},    {1, -0.04, "0,0"},              {3, 1234567.0, "1234567,000"},
        {1, 1e21, "1000000000000000000000,0"},   {0, 0.0, "0"},                  {2, -0.0, "0,00"},
    };
    for (const auto& c : dec) EXPECT_EQ(toneDec(c.decimals, c.x), QString::fromLatin1(c.text)) << c.x;
    EXPECT_EQ(toneN(-52.345), QStringLiteral("-52,3"));
    EXPECT_EQ(toneN(2.04, 0), QStringLiteral("2"));
    // A whole number of kilohertz drops the decimal (48000 gives "48"), and any other rate keeps
    // one: 22050 gives 22.05, shown "22,1". 8000.5 gives 8.0005, shown "8,0", so the whole-number
    // test looks at the rate itself and not at the rounded text.
    EXPECT_EQ(toneKhz(48000), QStringLiteral("48"));
    EXPECT_EQ(toneKhz(44100), QStringLiteral("44,1"));
    EXPECT_EQ(toneKhz(22050), QStringLiteral("22,1"));
    EXPECT_EQ(toneKhz(96000), QStringLiteral("96"));
    EXPECT_EQ(toneKhz(8000.5), QStringLiteral("8,0"));

    // The unit changes at 1024 and at 1048576 bytes. KB shows no decimals, so 1048575 / 1024 ≈
    // 1023.999 rounds to "1024 KB". MB shows one decimal.
    EXPECT_EQ(ToneUi::size(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(ToneUi::size(1024), QStringLiteral("1 KB"));
    EXPECT_EQ(ToneUi::size(1048575), QStringLiteral("1024 KB"));
    EXPECT_EQ(ToneUi::size(1048576), QStringLiteral("1,0 MB"));
    EXPECT_EQ(ToneUi::size(67108864), QStringLiteral("64,0 MB"));
    EXPECT_EQ(ToneUi::khz(22050), QStringLiteral("22,1 kHz"));
    EXPECT_EQ(ToneUi::khz(48000), QStringLiteral("48 kHz"));
    EXPECT_EQ(ToneUi::channels(1), QStringLiteral("mono"));
    EXPECT_EQ(ToneUi::channels(2), QStringLiteral("estéreo"));
    EXPECT_EQ(ToneUi::channels(6), QStringLiteral("6 canais"));

    const ToneAnalysis ir = test::goldenIrItem().analysis;  // 44.1 kHz, 16000 frames, extensible PCM 24
    // 16000 frames at 44100 Hz last about 362.8 ms, shown as "363 ms".
    EXPECT_EQ(ToneUi::techLine(ir), QStringLiteral("44,1 kHz  ·  PCM 24 bits  ·  estéreo  ·  363 ms"));
    ToneAnalysis noRate = ir;
    noRate.ir->sampleRate = 0;
    // With a rate of zero the rate shows as 0 kHz and the duration as 0 ms.
    EXPECT_EQ(ToneUi::techLine(noRate), QStringLiteral("0 kHz  ·  PCM 24 bits  ·  estéreo  ·  0 ms"));
    const ToneAnalysis nam = test::goldenNamItem().analysis;  // LSTM, 48 kHz, CPU 9.5 %
    // CPU 9.5 % rounds half away from zero to "10%".
    EXPECT_EQ(ToneUi::techLine(nam), QStringLiteral("LSTM  ·  48 kHz  ·  CPU 10%"));
    ToneAnalysis slim = nam;
    slim.nam->architecture = QStringLiteral("SlimmableContainer");
    slim.nam->submodelCount = 3;
    slim.nam->sampleRate.reset();
    slim.probe.reset();
    // A slimmable container with no rate and no probe result shrinks the line to the package label
    // and its level count.
    EXPECT_EQ(ToneUi::techLine(slim), QStringLiteral("Pacote A2 (3 níveis)"));
    slim.nam->architecture.reset();
    EXPECT_EQ(ToneUi::archLabel(*slim.nam), QStringLiteral("?"));
    // An analysis with neither IR nor model data gets the fallback text.
    EXPECT_EQ(ToneUi::techLine(ToneAnalysis{}), QStringLiteral("Sem dados técnicos"));
}

TEST(ToneNumberText, SameTextsUnderTheCAndBrazilianLocales)
{
    ASSERT_TRUE(underLocale("C", numberTable));
    // If the pt_BR locale is missing, the test fails when CI is "true" and is skipped anywhere
    // else.
    if (!underLocale("pt_BR.UTF-8", numberTable)) {
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
            FAIL() << "the pt_BR.UTF-8 locale is missing (scripts/setup generates it)";
        GTEST_SKIP() << "pt_BR.UTF-8 locale not generated on this machine; run scripts/setup";
    }
}

TEST(ToneNumberText, DateIsLocalTimeWithTwoDigitFields)
{
    // TZ is copied into a string because the pointer from getenv may not survive the setenv below.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "America/Sao_Paulo", 1);  // UTC-3, no daylight saving since 2019
    tzset();
    // Milliseconds are dropped, not rounded: 12:05:59.999Z shows as 09:05 local time.
    EXPECT_EQ(ToneUi::date(test::at("2024-03-07T12:05:59.999Z")), QStringLiteral("07/03/2024 09:05"));
    // Going back three hours from this UTC time crosses midnight into the previous day and year.
    EXPECT_EQ(ToneUi::date(test::at("2024-01-01T02:00:00Z")), QStringLiteral("31/12/2023 23:00"));
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace quillo::app
