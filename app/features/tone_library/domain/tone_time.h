#pragma once
// Instants of the tone library: UTC with microsecond precision, written as
// ISO 8601 text ("2026-10-19T08:05:03.120Z", microseconds only when not zero).
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo::app {

using ToneTime = std::chrono::sys_time<std::chrono::microseconds>;

// Where the library takes "now" from; tests give a fixed clock.
using ToneClock = std::function<ToneTime()>;
ToneTime toneSystemNow();

std::string formatToneTime(ToneTime t);

// ISO 8601: a date, optionally "T" or a blank and a time of day with optional
// seconds and fraction, optionally "Z" or an offset (+hh, +hhmm, +hh:mm). A
// text without a designator is taken as UTC. Nothing for anything else.
std::optional<ToneTime> parseToneTime(std::string_view text);

}  // namespace quillo::app
