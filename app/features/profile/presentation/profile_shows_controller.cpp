/*
 * Gathers the profile's show data for the shows and tones views and turns it into what they draw.
 * The shows list, the next-show value, the check-up model and the locale all feed one changed
 * signal, so a view redraws on any of them. Song counts are fetched per show on first request and
 * cached until the shows list changes. Readiness lines come from the current check-up report, and
 * restartNextShow swaps the next-show source and its connection.
 */
#include "features/profile/presentation/profile_shows_controller.h"

#include "features/profile/application/state/quillo_checkup_report_model.h"
#include "features/song_library/application/setlist_repository.h"
#include "l10n/quillo_locale_notifier.h"

namespace quillo::app {

ProfileShowsController::ProfileShowsController(ProfileShowsSources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    if (m_sources.shows)
        connect(m_sources.shows->notifier(), &LiveSignal::changed, this, [this] {
            // Cached counts are dropped, so each row reads its count again on the next request.
            m_counts.clear();  // counts are read again for the rows of the new list
            emit changed();
        });
    if (m_sources.nextShow)
        m_nextConnection = connect(m_sources.nextShow->notifier(), &LiveSignal::changed, this, &ProfileShowsController::changed);
    if (m_sources.checkup)
        connect(m_sources.checkup.data(), &QuilloCheckupReportModel::changed, this, &ProfileShowsController::changed);
    if (m_sources.locale)
        connect(m_sources.locale, &QuilloLocaleNotifier::localeChanged, this, &ProfileShowsController::changed);
}

const QuilloStrings& ProfileShowsController::strings() const
{
    // Without a locale the pt strings are used.
    return m_sources.locale ? m_sources.locale->strings() : quilloStringsFor(QuilloLocale::pt);
}

ProfileShowsController::NextState ProfileShowsController::nextState() const
{
    // No source counts as loading; an error, no value, or a value holding no show counts as none.
    if (!m_sources.nextShow || m_sources.nextShow->isLoading()) return NextState::loading;
    if (m_sources.nextShow->error() || !m_sources.nextShow->value() || !*m_sources.nextShow->value()) return NextState::none;
    return NextState::show;
}

std::optional<Show> ProfileShowsController::nextShow() const
{
    // The double dereference holds only because nextState has just confirmed a value holding a
    // show.
    return nextState() == NextState::show ? **m_sources.nextShow->value() : std::optional<Show>();
}

std::optional<QList<Show>> ProfileShowsController::upcomingShows() const
{
    if (!m_sources.shows || m_sources.shows->error() || !m_sources.shows->value()) return std::nullopt;
    return sortShowsByUpcoming(*m_sources.shows->value());
}

std::optional<QList<Show>> ProfileShowsController::sectionShows() const
{
    auto shows = upcomingShows();
    // The section keeps the first three shows in upcoming order; an error or missing list stays
    // nullopt.
    if (shows && shows->size() > 3) shows->resize(3);
    return shows;
}

QList<Show> ProfileShowsController::currentShows() const
{
    // Unlike upcomingShows this ignores the error flag and returns whatever list is held, empty
    // when none.
    if (!m_sources.shows || !m_sources.shows->value()) return {};
    return *m_sources.shows->value();
}

std::optional<QString> ProfileShowsController::songCountText(std::int64_t showId, bool dotsWhileLoading)
{
    auto it = m_counts.find(showId);
    // The first request inserts a placeholder entry and starts one fetch; later requests read the
    // entry and start no new fetch. m_sources.setlists must be set.
    if (it == m_counts.end()) {
        it = m_counts.insert(showId, Count{});
        m_sources.setlists->itemsForShow(showId).then(this, [this, showId](QFuture<QList<SetlistItem>> done) {
            Count count{false, std::nullopt};
            try {
                // result() rethrows the fetch's exception, which leaves the count empty, so that
                // show gets no text.
                count.value = static_cast<int>(done.result().size());
            } catch (const std::exception&) {
                // a failed count shows nothing
            }
            m_counts.insert(showId, count);
            // Said at the next turn: a count already read arrives while a view is drawing.
            QMetaObject::invokeMethod(this, &ProfileShowsController::changed, Qt::QueuedConnection);
        });
    }
    if (it->loading) return dotsWhileLoading ? std::optional<QString>(QStringLiteral("…")) : std::nullopt;
    if (!it->value) return std::nullopt;
    // For example twelve items give "12 " followed by songsLabel.
    return QString::number(*it->value) + QLatin1Char(' ') + strings().songsLabel;
}

std::array<ReadinessLine, 3> readinessFor(const QuilloCheckupReport& report, const QuilloStrings& t)
{
    // Items are matched by their translated label, so the report and t must be in the same
    // language; a missing item counts as not ok, and the presets line is always ok.
    auto statusFor = [&](const QString& label) {
        for (const QuilloCheckupItem& item : report.items)
            if (item.label == label) return item.status == QuilloCheckupStatus::ok;
        return false;
    };
    return {ReadinessLine{t.setlistAvailable, statusFor(t.checkupSetlistComplete)}, ReadinessLine{t.presetsAvailable, true},
            ReadinessLine{t.equipmentConfigured, statusFor(t.checkupInterfaceConnected)}};
}

std::optional<std::array<ReadinessLine, 3>> ProfileShowsController::readiness() const
{
    const auto report = m_sources.checkupReport ? m_sources.checkupReport() : std::nullopt;
    if (!report) return std::nullopt;
    return readinessFor(*report, strings());
}

void ProfileShowsController::restartNextShow(std::shared_ptr<LiveValue<std::optional<Show>>> nextShow)
{
    disconnect(m_nextConnection);
    m_sources.nextShow = std::move(nextShow);
    if (m_sources.nextShow)
        m_nextConnection = connect(m_sources.nextShow->notifier(), &LiveSignal::changed, this, &ProfileShowsController::changed);
    emit changed();
}

}  // namespace quillo::app
