/*
 * Converts the library's microsecond UTC instants to and from ISO 8601 text and reads the wall
 * clock for them. formatToneTime always writes milliseconds and adds three more digits only when
 * the microseconds are not whole milliseconds. parseToneTime reads fixed positions, accepts the
 * wider forms the header lists and folds any offset into UTC, so its result compares directly with
 * formatted values.
 */
#include "features/tone_library/domain/tone_time.h"

#include <cstdio>

namespace quillo::app {
namespace {

using namespace std::chrono;

// A fixed count of decimal digits at `pos`; nothing when any is missing.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t count)
{
    // The length is checked before any index, so a short text yields nothing instead of reading
    // past its end; callers rely on this to make later fixed-position reads stay in range.
    if (pos + count > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

}  // namespace

ToneTime toneSystemNow()
{
    return time_point_cast<microseconds>(system_clock::now());
}

std::string formatToneTime(ToneTime t)
{
    // floor, not a cast, so instants before the epoch still land on the day that contains them and
    // the time of day stays non-negative.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> time{t - day};
    const auto micros = time.subseconds().count();
    char buffer[48];
    const int year = static_cast<int>(ymd.year());
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", year,
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                                static_cast<int>(time.seconds().count()), static_cast<int>(micros / 1000));
    std::string out(buffer, static_cast<std::size_t>(n));
    // 120000 µs prints ".120"; 120500 µs prints ".120" and then "500", giving ".120500".
    if (micros % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, "%03d", static_cast<int>(micros % 1000));
        out += buffer;
    }
    out += 'Z';
    return out;
}

std::optional<ToneTime> parseToneTime(std::string_view s)
{
    // When the day field succeeds the text has at least ten characters, which keeps the reads of
    // s[4] and s[7] below in range.
    const auto y = digits(s, 0, 4);
    const auto mo = digits(s, 5, 2);
    const auto d = digits(s, 8, 2);
    if (!y || !mo || !d || s[4] != '-' || s[7] != '-') return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Rejects days the calendar lacks, such as day 30 of month 2.
    if (!ymd.ok()) return std::nullopt;
    microseconds sinceMidnight{0};
    std::size_t pos = 10;
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
        const auto h = digits(s, pos + 1, 2);
        const auto mi = digits(s, pos + 4, 2);
        if (!h || !mi || s[pos + 3] != ':' || *h > 23 || *mi > 59) return std::nullopt;
        sinceMidnight = hours{*h} + minutes{*mi};
        pos += 6;
        if (pos < s.size() && s[pos] == ':') {
            const auto sec = digits(s, pos + 1, 2);
            if (!sec || *sec > 59) return std::nullopt;
            sinceMidnight += seconds{*sec};
            pos += 3;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                std::int64_t fraction = 0;
                int used = 0;
                const std::size_t start = pos;
                // Digits past the sixth are consumed but dropped, so the fraction is truncated to
                // microseconds, not rounded.
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    if (used < 6) {
                        fraction = fraction * 10 + (s[pos] - '0');
                        ++used;
                    }
                    ++pos;
                }
                if (pos == start) return std::nullopt;
                // Pads short fractions: ".12" reads 12, which becomes 120000 µs.
                for (; used < 6; ++used) fraction *= 10;
                sinceMidnight += microseconds{fraction};
            }
        }
    }
    microseconds offset{0};
    if (pos < s.size()) {
        if (s[pos] == 'Z' || s[pos] == 'z') {
            ++pos;
        } else if (s[pos] == '+' || s[pos] == '-') {
            const int sign = s[pos] == '-' ? -1 : 1;
            const auto oh = digits(s, pos + 1, 2);
            if (!oh) return std::nullopt;
            pos += 3;
            int om = 0;
            if (pos < s.size() && s[pos] == ':') ++pos;
            if (pos < s.size()) {
                const auto m = digits(s, pos, 2);
                if (!m) return std::nullopt;
                om = *m;
                pos += 2;
            }
            // The text is local time, so subtracting the offset gives UTC: "+05:30" makes the
            // instant five and a half hours earlier than the written clock time.
            offset = sign * (hours{*oh} + minutes{om});
        }
    }
    // Any character left over, including a second designator, makes the whole text invalid.
    if (pos != s.size()) return std::nullopt;
    return ToneTime{sys_days{ymd} + sinceMidnight - offset};
}

}  // namespace quillo::app
