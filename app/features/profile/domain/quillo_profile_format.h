#pragma once
// The profile's date texts, its show order and the local ISO-8601 text of the
// backup file and the last-backup time.
#include "features/song_library/domain/song_library_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillo::app {

// Where the profile takes "now" from; tests give a fixed clock.
using QuilloProfileClock = std::function<QDateTime()>;
QuilloProfileClock quilloProfileClockOrSystem(QuilloProfileClock clock);

// dd/mm/ and the year without leading zeros, from the local date ("05/03/987").
QString formatQuilloDate(const QDateTime& time);
// "<todayWord> • HH:MM" when the local date of `time` is the local date of
// `now`, else formatQuilloDate(time).
QString formatQuilloDateTime(const QDateTime& time, const QString& todayWord, const QDateTime& now);
QString formatQuilloDateTime(const QDateTime& time, const QString& todayWord);

// The scheduled shows by time ascending (equal times keep their order), then
// the unscheduled ones in the order given.
QList<Show> sortShowsByUpcoming(const QList<Show>& shows);

// Local time without zone designator, milliseconds always written
// ("2026-12-13T21:04:05.123").
QString quilloIsoText(const QDateTime& time);
// A local date-time from ISO-8601 text: a fraction of any length (3 and 6
// digits are what this program and earlier ones wrote), and a trailing "Z" or
// offset taken as such and turned into local time. Nothing for anything else.
std::optional<QDateTime> parseQuilloIsoText(const QString& text);

}  // namespace quillo::app
