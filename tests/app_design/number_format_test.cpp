/*
 * Checks the display number formatting. Fixed decimals round the value as actually stored in
 * binary, with halves away from zero, never show "-0", and show "--" for NaN and infinity. Also
 * checks whole numbers, percentages from fractions and clamping to a display range.
 */
#include "design_system/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillo::app;

namespace {

// One case: the value, how many decimals to show, and the exact expected text.
struct FixedCase {
    double value;
    int decimals;
    const char* shown;
};

TEST(NumberFormat, FixedDecimalsRoundTheStoredValueWithHalvesAwayFromZero)
{
    const FixedCase cases[] = {
        {2.5, 0, "3"},          // printf would say "2"
        {-2.5, 0, "-3"},
        {3.5, 0, "4"},
        {0.125, 2, "0.13"},     // an exact binary half: printf says "0.12"
        {-0.125, 2, "-0.13"},
        {0.15, 1, "0.1"},       // 0.15 is stored as 0.1499999..., below the half
        {1.005, 2, "1.00"},     // stored just below 1.005
        {9.96, 1, "10.0"},      // the carry runs into a new digit
        {99.5, 0, "100"},
        {-0.4, 0, "0"},         // never "-0"
        {-0.04, 1, "0.0"},
        {123.4, 0, "123"},
        {120.0, 1, "120.0"},
        {1e6, 0, "1000000"},
        {-12.0, 1, "-12.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromLatin1(c.shown)) << c.value << " to " << c.decimals;
    // A value that is not finite, NaN here and infinity just below, shows as "--" whatever the
    // decimals.
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::quiet_NaN(), 1), QStringLiteral("--"));
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 0), QStringLiteral("--"));
}

TEST(NumberFormat, WholeNumbersPercentagesAndDisplayClamps)
{
    EXPECT_EQ(roundHalfAwayFromZero(0.5), 1.0);
    EXPECT_EQ(roundHalfAwayFromZero(-0.5), -1.0);
    EXPECT_EQ(roundHalfAwayFromZero(402.49), 402.0);
    EXPECT_EQ(formatWhole(123.5), QStringLiteral("124"));
    EXPECT_EQ(formatPercent(1.0), QStringLiteral("100%"));
    // Percentages take a fraction: 0.05 × 100 gives "5%", and values above 1 are not capped (2.0
    // gives "200%").
    EXPECT_EQ(formatPercent(0.05), QStringLiteral("5%"));
    EXPECT_EQ(formatPercent(2.0), QStringLiteral("200%"));
    EXPECT_EQ(formatPercent(0.0), QStringLiteral("0%"));
    // Clamps into the range [-60, 0]: -70 becomes -60, 3 becomes 0, and -6 is kept.
    EXPECT_EQ(clampForDisplay(-70.0, -60.0, 0.0), -60.0);
    EXPECT_EQ(clampForDisplay(3.0, -60.0, 0.0), 0.0);
    EXPECT_EQ(clampForDisplay(-6.0, -60.0, 0.0), -6.0);
}

}  // namespace
