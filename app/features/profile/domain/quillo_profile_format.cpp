/*
 * Formats profile dates in local time, orders shows by schedule, and writes and reads the backup's
 * ISO text. Each formatter converts to local time first. parseQuilloIsoText also returns local
 * time, so text written by quilloIsoText is read back as local time.
 */
#include "features/profile/domain/quillo_profile_format.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace quillo::app {

namespace {

QString two(int n)
{
    // Pads to at least two digits: 7 gives "07", while 123 stays "123".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QuilloProfileClock quilloProfileClockOrSystem(QuilloProfileClock clock)
{
    // An empty clock falls back to the system's current time, so callers can always call the
    // result.
    return clock ? std::move(clock) : QuilloProfileClock([] { return QDateTime::currentDateTime(); });
}

QString formatQuilloDate(const QDateTime& time)
{
    const QDate date = time.toLocalTime().date();
    return two(date.day()) + QLatin1Char('/') + two(date.month()) + QLatin1Char('/') + QString::number(date.year());
}

QString formatQuilloDateTime(const QDateTime& time, const QString& todayWord, const QDateTime& now)
{
    const QDateTime local = time.toLocalTime();
    // Both sides are compared as local dates, so a time just past local midnight no longer counts
    // as today.
    if (local.date() != now.toLocalTime().date()) return formatQuilloDate(local);
    return todayWord + QStringLiteral(" • ") + two(local.time().hour()) + QLatin1Char(':') + two(local.time().minute());
}

QString formatQuilloDateTime(const QDateTime& time, const QString& todayWord)
{
    return formatQuilloDateTime(time, todayWord, QDateTime::currentDateTime());
}

QList<Show> sortShowsByUpcoming(const QList<Show>& shows)
{
    QList<Show> scheduled;
    QList<Show> unscheduled;
    // Splitting keeps each group's incoming order, and stable_sort then preserves that order for
    // equal times.
    for (const Show& show : shows) (show.scheduledAt ? scheduled : unscheduled).push_back(show);
    std::stable_sort(scheduled.begin(), scheduled.end(),
                     [](const Show& a, const Show& b) { return *a.scheduledAt < *b.scheduledAt; });
    return scheduled + unscheduled;
}

QString quilloIsoText(const QDateTime& time)
{
    // No zone designator is written; the reader below takes such text as local time.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseQuilloIsoText(const QString& text)
{
    // Qt reads at most milliseconds; a longer fraction is cut to three digits first.
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(?::\\d{2})?)(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto match = shape.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QString normalised = match.captured(1);
    // The fraction is cut or padded to three digits for Qt: "123456" becomes "123", and "5"
    // becomes "500".
    if (match.capturedLength(2) > 0) normalised += QLatin1Char('.') + match.captured(2).left(3).leftJustified(3, QLatin1Char('0'));
    normalised += match.captured(3);
    // Group 1 allows the seconds to be left out; with no zone in group 3, Qt reads the text as
    // local time.
    QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toLocalTime();
}

}  // namespace quillo::app
