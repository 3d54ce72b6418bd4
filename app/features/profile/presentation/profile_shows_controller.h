#pragma once
// What the next-show card, the set lists section and the all set lists page
// show: the next show, the shows in upcoming order, each show's song count
// ("3 músicas", read once per show while the list stands) and the readiness
// lines from the check-up. Errors show as the empty states, never as text.
// UI thread only.
#include "features/profile/domain/quillo_checkup_report.h"
#include "features/profile/domain/quillo_profile_format.h"
#include "features/song_library/domain/song_library_records.h"
#include "features/song_library/infrastructure/live_value.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::app {

class QuilloCheckupReportModel;
class QuilloLocaleNotifier;
class SetlistRepository;
struct QuilloStrings;

struct ProfileShowsSources {
    std::shared_ptr<LiveValue<QList<Show>>> shows;
    std::shared_ptr<LiveValue<std::optional<Show>>> nextShow;
    std::shared_ptr<SetlistRepository> setlists;
    // The check-up's report (nothing while it runs or failed) and what says it changed.
    std::function<std::optional<QuilloCheckupReport>()> checkupReport;
    QPointer<QuilloCheckupReportModel> checkup;
    QuilloLocaleNotifier* locale = nullptr;
    std::shared_ptr<void> keepAlive;
};

struct ReadinessLine {
    QString text;
    bool ready = false;
};

// The three readiness lines of a report: the set list as the check-up's
// set-list item, the presets always, the equipment as its interface item
// (found by their labels in the current language; a missing item is not ready).
std::array<ReadinessLine, 3> readinessFor(const QuilloCheckupReport& report, const QuilloStrings& strings);

class ProfileShowsController : public QObject {
    Q_OBJECT
public:
    explicit ProfileShowsController(ProfileShowsSources sources, QObject* parent = nullptr);

    const QuilloStrings& strings() const;

    enum class NextState { loading, none, show };
    // An error reads as none.
    NextState nextState() const;
    std::optional<Show> nextShow() const;

    // Nothing while loading or failed.
    std::optional<QList<Show>> upcomingShows() const;
    // The first three of them, for the section.
    std::optional<QList<Show>> sectionShows() const;
    // The current list as it stands (empty while it has none), for the schedule dialog.
    QList<Show> currentShows() const;

    // "<n> <songs>"; nothing while the count loads (or "…" when `dotsWhileLoading`) or when it failed.
    std::optional<QString> songCountText(std::int64_t showId, bool dotsWhileLoading = false);

    // The three lines once the check-up has a report; nothing while it runs or failed.
    std::optional<std::array<ReadinessLine, 3>> readiness() const;

    // A new next show, with a fresh today (after a date is stored).
    void restartNextShow(std::shared_ptr<LiveValue<std::optional<Show>>> nextShow);

signals:
    void changed();

private:
    struct Count {
        bool loading = true;
        std::optional<int> value;
    };

    ProfileShowsSources m_sources;
    QHash<std::int64_t, Count> m_counts;
    QMetaObject::Connection m_nextConnection;
};

}  // namespace quillo::app
