// Stored times read back: whole seconds as local date-times, and a time too
// far out to convert (only a damaged file holds one) read as none instead of
// overflowing. Also built in the sanitizer pass, where an overflow is an error.
#include "features/song_library/infrastructure/song_library_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillo::app {
namespace {

TEST(SongLibraryDateTimeRange, TimesBeyondWhatConvertsReadAsNone)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t seconds;
        bool read;
    } cases[] = {
        {0, true},
        {1773530130, true},
        {-1773530130, true},
        {kMax / 1000, true},  // the farthest that converts
        {-(kMax / 1000), true},
        {kMax / 1000 + 1, false},
        {-(kMax / 1000) - 1, false},
        {10'000'000'000'000'000, false},  // 1e16 s
        {-10'000'000'000'000'000, false},
        {kMax, false},
        {kMin, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const std::optional<QDateTime> value = songLibraryDateTimeFromSeconds(c.seconds);
        ASSERT_EQ(value.has_value(), c.read);
        if (value) {
            EXPECT_EQ(value->toMSecsSinceEpoch(), c.seconds * 1000);
        }
    }
}

}  // namespace
}  // namespace quillo::app
