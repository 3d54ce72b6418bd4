// The shows on the profile over the real song library with an injected clock:
// which show is next, the set lists section and page, the song count, the
// readiness lines, and the schedule dialog with its date range and what it
// stores (read back with Python's sqlite3).
#include "profile_test_support.h"

#include "design_system/quillo_date_picker.h"
#include "features/profile/presentation/profile_shows_controller.h"
#include "features/profile/presentation/profile_shows_views.h"
#include "features/profile/presentation/schedule_show_dialog.h"
#include "l10n/quillo_locale_notifier.h"
#include "qt/screen_grab.h"
#include "shared/short_messages.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillo::app {
namespace {

using test::await;
using test::ProfileRig;

// Drives ProfileShowsController over the real library with the rig's injected clock. The counters
// record which action callbacks fired. The report is handed to the controller on demand.
struct ShowsRig {
    ProfileRig rig;
    std::optional<QuilloCheckupReport> report;
    std::unique_ptr<ProfileShowsController> controller;
    std::vector<std::int64_t> opened;
    int schedules = 0;
    int checkups = 0;
    int allPages = 0;

    // The default clock is 23:00 on the day the first test treats as today.
    ShowsRig() { rig.now = QDateTime(QDate(2026, 12, 13), QTime(23, 0)); }

    // The clock is moved to `created` before the show is made, so that becomes its creation
    // moment. Unscheduled shows are ordered by it. The song count is made of repeats of one shared
    // track.
    Show add(const char* name, QDateTime created, std::optional<QDateTime> scheduled, int songs = 0)
    {
        rig.now = created;
        const Show show = await(rig.shows->createShow(QString::fromUtf8(name), scheduled));
        for (int i = 0; i < songs; ++i) await(rig.setlists->addTrackToShow(show.id, track()));
        return show;
    }

    std::int64_t track()
    {
        // The audio file is imported once, on first use, and its id is reused for every song added
        // later.
        if (!m_track) m_track = rig.import(rig.audioSource(QStringLiteral("a.wav"))).id;
        return *m_track;
    }

    ProfileShowsController& open(QDateTime now)
    {
        rig.now = now;
        ProfileShowsSources sources;
        sources.shows = std::make_shared<LiveValue<QList<Show>>>(rig.shows->watchAllShows());
        sources.nextShow = std::make_shared<LiveValue<std::optional<Show>>>(rig.shows->watchNextShow());
        sources.setlists = rig.setlists;
        // The report is read each time the controller asks, so a test sets `report` before
        // opening.
        sources.checkupReport = [this] { return report; };
        sources.locale = &QuilloLocaleNotifier::shared();
        controller = std::make_unique<ProfileShowsController>(std::move(sources));
        // Open waits until the next-show state has resolved and the upcoming list exists. As with
        // ProfileScreenTest::open, a timeout is only an EXPECT failure.
        EXPECT_TRUE(test::waitFor([&] {
            return controller->nextState() != ProfileShowsController::NextState::loading && controller->upcomingShows();
        }));
        return *controller;
    }

    ProfileShowsActions actions()
    {
        return {[this] { ++checkups; }, [this] { ++schedules; }, [this] { ++allPages; },
                [this](const Show& s) { opened.push_back(s.id); }};
    }

private:
    std::optional<std::int64_t> m_track;
};

QuilloCheckupReport reportWith(std::initializer_list<std::pair<QString, QuilloCheckupStatus>> items)
{
    QuilloCheckupReport report;
    // Items carry no detail and are not fixable. Only label and status matter to the readiness
    // lines.
    for (const auto& [label, status] : items) report.items.push_back({label, status, std::nullopt, false});
    return report;
}

// Lays a section out on a page of the profile's colour and grabs it.
void grabSection(QWidget& section, const char* name, QSize size)
{
    QWidget page;
    page.setObjectName(QStringLiteral("profilePage"));
    page.setStyleSheet(QStringLiteral("QWidget#profilePage { background: #0B0D12; }"));
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(16, 16, 16, 16);
    // The section is borrowed from the caller's stack. It is unparented after the grab so the
    // page's destruction does not delete it as a Qt child.
    section.setParent(&page);
    layout->addWidget(&section);
    layout->addStretch(1);
    test::grabPng(page, QString::fromLatin1(name), size);
    section.setParent(nullptr);
}

TEST(ProfileShows, NextShowSectionAndPageFollowTheDatesAndCounts)
{
    ShowsRig s;
    const QDate today(2026, 12, 13);
    s.add("Sem data 1", QDateTime(QDate(2026, 11, 1), QTime(10, 0)), std::nullopt);
    const Show yesterday = s.add("Ontem <b>lotado</b>", QDateTime(QDate(2026, 11, 2), QTime(10, 0)),
                                 QDateTime(today.addDays(-1), QTime(20, 0)), 2);
    const Show tonight = s.add("Sexta no Bar", QDateTime(QDate(2026, 11, 3), QTime(10, 0)), QDateTime(today, QTime(0, 30)), 1);
    s.add("Sem data 2", QDateTime(QDate(2026, 11, 4), QTime(10, 0)), std::nullopt);
    s.add("Sem data 3", QDateTime(QDate(2026, 11, 5), QTime(10, 0)), std::nullopt);
    // The report has no interface item. The third readiness line, equipment, therefore shows the
    // warning icon while set list and presets show as ready.
    s.report = reportWith({{QStringLiteral("Setlist completa"), QuilloCheckupStatus::ok},
                           {QStringLiteral("Estado do backup"), QuilloCheckupStatus::warning}});

    // At 23:00 the show of 00:30 today is still next; yesterday's never is.
    ProfileShowsController& c = s.open(QDateTime(today, QTime(23, 0)));
    // Tonight was scheduled for 00:30 and the clock reads 23:00, 22.5 hours later, yet it is still
    // next. Yesterday's show, scheduled the day before, is not.
    ASSERT_EQ(c.nextState(), ProfileShowsController::NextState::show);
    EXPECT_EQ(c.nextShow()->id, tonight.id);

    NextShowCard card(c, s.actions());
    ASSERT_TRUE(test::waitFor([&] { return card.visibleTexts().contains(QStringLiteral("1 músicas")); }));
    EXPECT_EQ(card.visibleTexts(), (QStringList{"PRÓXIMO SHOW", "Sexta no Bar", "13/12/2026", "1 músicas", "Setlist disponível",
                                                "Presets disponíveis", "Equipamento configurado", "PREPARAR PARA O SHOW"}));
    EXPECT_EQ(card.readinessShown(), (QList<bool>{true, true, false})) << "no interface item: the warning icon";
    card.clickButton(QStringLiteral("PREPARAR PARA O SHOW"));
    EXPECT_EQ(s.checkups, 1);
    grabSection(card, "next_show_card", QSize(420, 330));

    // The section: yesterday first (earliest scheduled), then tonight, then the newest unscheduled.
    SetlistsSection section(c, s.actions());
    // Each row's song count arrives on its own from the library: wait for all three.
    const QStringList sectionTexts{"MEUS SETLISTS", "Ver todos", "Ontem <b>lotado</b>", "12/12/2026", "2 músicas", "Abrir", "Sexta no Bar",
                                   "13/12/2026", "1 músicas", "Abrir", "Sem data 3", "0 músicas", "Abrir"};
    // The wait's result is ignored on purpose. The EXPECT that follows reports any mismatch with
    // the actual texts.
    test::waitFor([&] { return section.visibleTexts() == sectionTexts; });
    EXPECT_EQ(section.visibleTexts(), sectionTexts);
    // Index 1 is the second "Abrir", tonight's row, so its id is the one recorded.
    section.clickButton(QStringLiteral("Abrir"), 1);
    EXPECT_EQ(s.opened, std::vector<std::int64_t>{tonight.id});
    section.clickButton(QStringLiteral("Ver todos"));
    EXPECT_EQ(s.allPages, 1);
    grabSection(section, "setlists_section", QSize(420, 330));

    // The page: all five.
    AllSetlistsScreen page(c, s.actions());
    ASSERT_TRUE(test::waitFor([&] { return page.visibleTexts().count(QStringLiteral("Abrir")) == 5 &&
                                           !page.visibleTexts().contains(QStringLiteral("…")); }));
    const QStringList texts = page.visibleTexts();
    EXPECT_EQ(texts.first(), QStringLiteral("MEUS SETLISTS"));
    // Unscheduled shows come newest-created first: "Sem data 3" was created last, "Sem data 1"
    // first.
    EXPECT_LT(texts.indexOf(QStringLiteral("Sem data 3")), texts.indexOf(QStringLiteral("Sem data 2")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Sem data 2")), texts.indexOf(QStringLiteral("Sem data 1")));
    test::grabPng(page, QStringLiteral("all_setlists"), QSize(420, 640));
    EXPECT_EQ(yesterday.scheduledAt->date(), today.addDays(-1));
}

TEST(ProfileShows, OnlyUnscheduledShowsOfferTheDialogWhichStoresItsOpeningMoment)
{
    ShowsRig s;
    s.add("Antigo", QDateTime(QDate(2026, 11, 1), QTime(10, 0)), std::nullopt);
    const Show newest = s.add("Novo", QDateTime(QDate(2026, 11, 2), QTime(10, 0)), std::nullopt);
    // The clock reading when the dialog opens, down to the second. It is what gets stored when the
    // user confirms without choosing.
    const QDateTime opened(QDate(2026, 12, 13), QTime(21, 4, 5));
    ProfileShowsController& c = s.open(opened);
    EXPECT_EQ(c.nextState(), ProfileShowsController::NextState::none);
    NextShowCard card(c, s.actions());
    EXPECT_EQ(card.visibleTexts(), (QStringList{"PRÓXIMO SHOW", "Nenhum show agendado", "Agendar data"}));
    card.clickButton(QStringLiteral("Agendar data"));
    EXPECT_EQ(s.schedules, 1);

    // The dialog offers today to 730 days ahead; a dismissed picker changes nothing.
    std::vector<std::tuple<QDate, QDate, QDate>> asked;
    std::optional<QDate> answer;
    auto store = [&](std::int64_t id, const QDateTime& when) { return s.rig.shows->updateScheduledAt(id, when); };
    // The picker callback records the initial, first and last dates it is offered and returns
    // `answer`. Here that is nullopt, a dismissed picker, so the chosen moment stays the opening
    // one.
    ScheduleShowDialog dialog(c.currentShows(), opened, c.strings(), store, [&](QDate initial, QDate first, QDate last) {
        asked.emplace_back(initial, first, last);
        return answer;
    });
    EXPECT_EQ(dialog.showBox()->currentText(), QStringLiteral("Novo"));
    EXPECT_EQ(dialog.dateButton()->text(), QStringLiteral("13/12/2026"));
    dialog.dateButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    // The initial and first dates are the opening day. The last is 730 days later.
    EXPECT_EQ(asked[0], std::make_tuple(QDate(2026, 12, 13), QDate(2026, 12, 13), QDate(2028, 12, 12)));
    EXPECT_EQ(dialog.chosenDateTime(), opened);
    test::grabPng(dialog, QStringLiteral("schedule_dialog"), QSize(380, 220));

    // The picker itself offers nothing outside the range, and moves a stored date outside it in.
    QuilloDatePickerDialog picker(QDate(2020, 1, 1), QDate(2026, 12, 13), QDate(2028, 12, 12));
    EXPECT_EQ(picker.calendar()->minimumDate(), QDate(2026, 12, 13));
    EXPECT_EQ(picker.calendar()->maximumDate(), QDate(2028, 12, 12));
    EXPECT_EQ(picker.selectedDate(), QDate(2026, 12, 13));
    picker.calendar()->setSelectedDate(QDate(2030, 1, 1));
    EXPECT_LE(picker.selectedDate(), QDate(2028, 12, 12));

    // Confirming at once stores the opening moment for the newest show.
    dialog.confirmButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return dialog.stored(); }));
    // The unscheduled "Antigo" reads back as NULL. "Novo" holds the opening moment as seconds
    // since the epoch.
    EXPECT_EQ(test::python(QStringLiteral("import sqlite3,sys\n"
                                          "for n, t in sqlite3.connect(sys.argv[1]).execute("
                                          "'select name, scheduled_at from shows order by id'): print(n, t)"),
                           {s.rig.libraryFile()}),
              QStringLiteral("Antigo None\nNovo %1").arg(opened.toSecsSinceEpoch()));
    // Handed a fresh watch of the next show, the controller now resolves to the newly scheduled
    // show.
    c.restartNextShow(std::make_shared<LiveValue<std::optional<Show>>>(s.rig.shows->watchNextShow()));
    ASSERT_TRUE(test::waitFor([&] { return c.nextState() == ProfileShowsController::NextState::show; }));
    EXPECT_EQ(c.nextShow()->id, newest.id);

    // A store that fails leaves the dialog open with its choices.
    ScheduleShowDialog failing(c.currentShows(), opened, c.strings(), [](std::int64_t, const QDateTime&) {
        QPromise<void> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(std::runtime_error("disco cheio")));
        promise.finish();
        return promise.future();
    });
    failing.show();
    failing.showBox()->setCurrentIndex(1);
    failing.confirmButton()->click();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(failing.stored());
    EXPECT_TRUE(failing.isVisible());
    EXPECT_EQ(failing.showBox()->currentText(), QStringLiteral("Antigo"));

    // Without any show there is no dialog, only the notice.
    SnackBar::shared().dismiss();
    showScheduleShowDialog(nullptr, {}, c.strings(), opened, store);
    EXPECT_EQ(SnackBar::shared().current(), QStringLiteral("Nenhum setlist ainda"));
}

}  // namespace
}  // namespace quillo::app
