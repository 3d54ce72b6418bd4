// The repositories over a real file: set-list positions, reorder, duplicate,
// the next show with an injected clock, the search, the typed order and the
// active show across a restart.
#include "song_library_test_support.h"

#include <QTemporaryFile>

namespace quillo::app::test {
namespace {

// Bundles a temporary library file with three repositories over one shared database. The two
// clocked repositories read `now` through a lambda that captures this, so a test moves time by
// assigning to `now` and every later call sees the new value. Members initialise in declaration
// order, so files and now must stay above database and the repositories. A Library must not be
// copied or moved, because the lambdas would still point at the old object.
struct Library {
    TempLibrary files;
    // The fixed start is 21:00, so in NextShow a show at 08:00 today is already past but still
    // counts as today's.
    QDateTime now = QDateTime(QDate(2026, 5, 20), QTime(21, 0));
    std::shared_ptr<SongLibraryDatabase> database = files.open();
    SongLibraryRepository tracks{database, [this] { return now; }};
    ShowRepository shows{database, [this] { return now; }};
    SetlistRepository setlists{database};

    // Returns only the new id. The first argument is the value findByHash matches later, so for
    // "t" the hash is "t-hash".
    std::int64_t track(const QString& title)
    {
        return await(tracks.addTrack(title + QStringLiteral("-hash"), QStringLiteral("wav"), QStringLiteral("/") + title, title)).id;
    }
    // Keeps the order itemsForShow returns, so one equality checks both the sequence and each
    // position.
    std::vector<std::pair<std::int64_t, std::int64_t>> idsAndPositions(std::int64_t showId)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (const SetlistItem& item : await(setlists.itemsForShow(showId))) out.emplace_back(item.id, item.position);
        return out;
    }
    // Writes a position directly through a session update, to build layouts such as 0, 4, 2 that
    // the repository calls in this test do not produce. The [=] capture copies both ids into the
    // job, which runs later.
    void setPosition(std::int64_t itemId, std::int64_t position)
    {
        await(database->run<std::int64_t>([=](SongLibrarySession& s) {
            SetlistItemsCompanion row;
            row.position = position;
            return s.update(byId(itemId), row);
        }));
    }
};

TEST(SetlistPositions, AppendRemoveAndReorder)
{
    Library lib;
    const std::int64_t show = await(lib.shows.createShow(QStringLiteral("Sexta"))).id;
    const std::int64_t other = await(lib.shows.createShow(QStringLiteral("Sábado"))).id;
    const std::int64_t t = lib.track(QStringLiteral("t"));

    const SetlistItem a = await(lib.setlists.addTrackToShow(show, t));
    const SetlistItem b = await(lib.setlists.addTrackToShow(show, t));  // the same track again
    const SetlistItem c = await(lib.setlists.addTrackToShow(show, t));
    // Appends are numbered from 0 in the order they were added, even when the same track is added
    // again.
    EXPECT_EQ((std::vector<std::int64_t>{a.position, b.position, c.position}), (std::vector<std::int64_t>{0, 1, 2}));
    // A fresh item has no board, bpm, key or tuning.
    EXPECT_FALSE(a.presetId || a.bpm || a.musicalKey || a.tuning);

    // reorder c, a, b, with an item of another show slipped in: that one is left alone.
    const SetlistItem stranger = await(lib.setlists.addTrackToShow(other, t));
    // Positions follow each id's index in the list, and the foreign id only uses up a slot. So c
    // gets index 0, a gets 1, stranger (index 2) is skipped, and b gets 3.
    await(lib.setlists.reorder(show, {c.id, a.id, stranger.id, b.id}));
    EXPECT_EQ(lib.idsAndPositions(show), (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.id, 0}, {a.id, 1}, {b.id, 3}}));
    // The foreign item keeps its own show's position 0.
    EXPECT_EQ(lib.idsAndPositions(other), (std::vector<std::pair<std::int64_t, std::int64_t>>{{stranger.id, 0}}));
    // Reordering with only this show's ids closes the gap, and b returns to 2.
    await(lib.setlists.reorder(show, {c.id, a.id, b.id}));
    EXPECT_EQ(lib.idsAndPositions(show), (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.id, 0}, {a.id, 1}, {b.id, 2}}));

    // Removing the middle one leaves a gap.
    EXPECT_EQ(await(lib.setlists.removeItem(a.id)), 1);
    // Removal does not renumber: c stays at 0 and b at 2.
    EXPECT_EQ(lib.idsAndPositions(show), (std::vector<std::pair<std::int64_t, std::int64_t>>{{c.id, 0}, {b.id, 2}}));

    // Positions 0, 4, 2: the next append goes to 5.
    lib.setPosition(b.id, 4);
    const SetlistItem d = await(lib.setlists.addTrackToShow(show, t));
    lib.setPosition(d.id, 2);
    // Before this call d was appended at 5 and then moved to 2, leaving positions 0, 4, 2. The
    // append takes the highest position plus one, which is 5. It does not use the item count (3)
    // or one past the last item added (3).
    EXPECT_EQ(await(lib.setlists.addTrackToShow(show, t)).position, 5);

    // Replacing the track and linking a board keep the rest of the item.
    const std::int64_t u = lib.track(QStringLiteral("u"));
    EXPECT_EQ(await(lib.setlists.setSongBoardId(c.id, QStringLiteral("1716000000000000"))), 1);
    // Only trackId changes: position 0 and the linked board survive the replacement.
    EXPECT_EQ(await(lib.setlists.replaceTrackAt(c.id, u)), 1);
    // The first item is c, because it holds position 0.
    const SetlistItem changed = await(lib.setlists.itemsForShow(show)).front();
    EXPECT_EQ(changed.trackId, u);
    EXPECT_EQ(changed.position, 0);
    EXPECT_EQ(changed.presetId, QStringLiteral("1716000000000000"));
    // Passing std::nullopt clears the link.
    EXPECT_EQ(await(lib.setlists.setSongBoardId(c.id, std::nullopt)), 1);
    EXPECT_FALSE(await(lib.setlists.itemsForShow(show)).front().presetId);
}

TEST(ShowDuplicate, CopiesItemsUnscheduledAndWritesNothingForAnUnknownShow)
{
    Library lib;
    const Show original = await(lib.shows.createShow(QStringLiteral("Turnê"), QDateTime(QDate(2026, 6, 1), QTime(20, 0))));
    const std::int64_t t1 = lib.track(QStringLiteral("a"));
    const std::int64_t t2 = lib.track(QStringLiteral("b"));
    const SetlistItem i1 = await(lib.setlists.addTrackToShow(original.id, t1));
    const SetlistItem i2 = await(lib.setlists.addTrackToShow(original.id, t2));
    await(lib.setlists.setSongBoardId(i1.id, QStringLiteral("111")));
    await(lib.setlists.setSongBoardId(i2.id, QStringLiteral("222")));
    // bpm, key and tuning are written directly because no repository call in this test sets them.
    // Writing them still lets the copy check cover those fields.
    await(lib.database->run<void>([&](SongLibrarySession& s) {  // only ever copied: set by hand here
        SetlistItemsCompanion row;
        row.bpm = std::optional<double>(96.5);
        row.musicalKey = std::optional<QString>(QStringLiteral("Em"));
        row.tuning = std::optional<QString>(QStringLiteral("DADGAD"));
        s.update(byId(i2.id), row);
    }));

    // The copy is made one minute after the original was set up, so its createdAt can only have
    // come from the clock at the time of the copy.
    lib.now = lib.now.addSecs(60);
    const Show copy = await(lib.shows.duplicateShow(original.id));
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(copy.name, original.name);
    EXPECT_EQ(copy.createdAt, lib.now);
    // The original was scheduled for 1 June, but the copy comes out unscheduled.
    EXPECT_FALSE(copy.scheduledAt);
    const auto before = await(lib.setlists.itemsForShow(original.id));
    const auto after = await(lib.setlists.itemsForShow(copy.id));
    ASSERT_EQ(after.size(), 2);
    // Apart from id and showId, every field must match item by item and in order: trackId,
    // position, presetId, bpm, key and tuning.
    for (int i = 0; i < 2; ++i) {
        SetlistItem expected = before[i];
        expected.id = after[i].id;
        expected.showId = copy.id;
        EXPECT_EQ(after[i], expected);
    }

    // An unknown show id makes duplicateShow throw SongLibraryRowCountError.
    EXPECT_THROW(await(lib.shows.duplicateShow(9999)), SongLibraryRowCountError);
    // The count is still 2 (the original and its copy), so the failed duplicate left no show row
    // behind.
    EXPECT_EQ(await(lib.database->run<std::int64_t>([](SongLibrarySession& s) {
                  return s.connection().queryInt("SELECT count(*) FROM shows");
              })),
              2);
}

TEST(NextShow, EarliestFromTheStartOfTodayWithAnInjectedClock)
{
    Library lib;  // it is 21:00
    // A live value that starts out loading. After that, dereferencing value() gives an optional
    // that is empty when there is no next show.
    auto next = lib.shows.watchNextShow();
    ASSERT_TRUE(waitUntil([&] { return !next.isLoading(); }));
    EXPECT_FALSE(*next.value()) << "no show at all";

    await(lib.shows.createShow(QStringLiteral("sem data")));
    // Lets the insert run and its delivery reach the watcher before the value is read.
    settle(*lib.database);
    EXPECT_FALSE(*next.value()) << "only unscheduled shows";

    const QDate today = lib.now.date();
    await(lib.shows.createShow(QStringLiteral("amanhã"), QDateTime(today.addDays(1), QTime(20, 0))));
    await(lib.shows.createShow(QStringLiteral("ontem"), QDateTime(today.addDays(-1), QTime(23, 59))));
    // 08:00 is earlier than now (21:00) but falls on the same day, so it wins over tomorrow.
    // Yesterday at 23:59 lies before the start of today and is left out.
    const Show morning = await(lib.shows.createShow(QStringLiteral("hoje cedo"), QDateTime(today, QTime(8, 0))));
    settle(*lib.database);
    ASSERT_TRUE(*next.value());
    EXPECT_EQ(next.value()->value(), morning);

    // The day is the one of the call: the clock moving on does not move it.
    lib.now = lib.now.addDays(1);
    await(lib.shows.updateScheduledAt(morning.id, QDateTime(today, QTime(9, 0))));
    settle(*lib.database);
    EXPECT_EQ(next.value()->value().name, QStringLiteral("hoje cedo"));
    // With the morning show unscheduled, tomorrow is the earliest show left.
    await(lib.shows.updateScheduledAt(morning.id, std::nullopt));
    settle(*lib.database);
    EXPECT_EQ(next.value()->value().name, QStringLiteral("amanhã"));
}

TEST(LibrarySearch, TrimmedTextOrEveryTrackNewestFirst)
{
    TempLibrary files;
    PreferencesStore preferences(files.dir.filePath(QStringLiteral("prefs.json")));
    // The providers are built over the preferences file and the library path.
    SongLibraryProviders providers(preferences, {files.path(), {}});
    auto tracks = providers.songLibraryRepositoryProvider.read();
    auto database = providers.songLibraryDatabaseProvider.read();
    // The repository provider hands out the same database object that the database provider
    // returns.
    EXPECT_EQ(tracks->database, database);
    for (const char* title : {"Asa Branca", "abc de cor", "50% off", "Trem das Onze"}) {
        await(tracks->addTrack(QLatin1String(title), QStringLiteral("mp3"), QStringLiteral("/x"), QLatin1String(title)));
    }
    await(database->run<void>([](SongLibrarySession& s) {  // seconds apart, so "newest first" is defined
        // Adding each id to one base gives distinct, increasing added_at values, so a higher id
        // means a newer track.
        s.connection().exec("UPDATE library_tracks SET added_at = 1700000000 + id");
    }));
    auto results = providers.librarySearchResultsProvider.watch();
    // The titles are sorted so that the search cases compare which tracks were found, whatever
    // order they arrive in.
    auto titles = [&] {
        QStringList out;
        for (const LibraryTrack& t : *results->results().value()) out << t.title;
        out.sort();
        return out;
    };
    auto query = providers.librarySearchQueryProvider.read();
    // Leading and trailing spaces are trimmed, and "ASA" matches regardless of case. "%" brings
    // back all four tracks. The quoted OR text matches no title at all.
    const struct {
        const char* text;
        QStringList found;
    } cases[] = {
        {"  abc  ", {QStringLiteral("abc de cor")}},
        {"ASA", {QStringLiteral("Asa Branca")}},  // ASCII letters ignore case
        {"%", {QStringLiteral("50% off"), QStringLiteral("Asa Branca"), QStringLiteral("Trem das Onze"), QStringLiteral("abc de cor")}},
        {"' OR 1=1 --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        query->setText(QLatin1String(c.text));
        // Counts deliveries before changing the text and waits for a newer one. Without this, the
        // result of the previous query could be checked instead.
        const int seen = results->results().deliveries();
        ASSERT_TRUE(waitUntil([&] { return results->results().deliveries() > seen; }));
        EXPECT_EQ(titles(), c.found);
    }
    // Text made only of spaces trims to nothing and lists every track by added_at, descending.
    // Trem das Onze (id 4) comes first and Asa Branca (id 1) last.
    query->setText(QStringLiteral("   "));
    ASSERT_TRUE(waitUntil([&] { return results->results().value()->size() == 4; }));
    QStringList newestFirst;
    for (const LibraryTrack& t : *results->results().value()) newestFirst << t.title;
    EXPECT_EQ(newestFirst, (QStringList{QStringLiteral("Trem das Onze"), QStringLiteral("50% off"), QStringLiteral("abc de cor"),
                                        QStringLiteral("Asa Branca")}));
    EXPECT_EQ(await(tracks->findByHash(QStringLiteral("nope"))), std::nullopt);
    // Id 1 is the first track added, Asa Branca, whose hash was given as its own title.
    EXPECT_EQ(await(tracks->updateDuration(1, 187.25)), 1);
    EXPECT_EQ(await(tracks->findByHash(QStringLiteral("Asa Branca")))->durationSeconds, 187.25);
}

TEST(ReorderSequence, TypedPositionsTable)
{
    // The typed numbers are 1-based positions into this list, and the result is the matching ids.
    QList<SetlistItem> items(3);  // A, B, C
    items[0].id = 10;
    items[1].id = 20;
    items[2].id = 30;
    using Ids = std::optional<std::vector<std::int64_t>>;
    const struct {
        const char* text;
        Ids expected;
    } cases[] = {
        {"3, 1,2", Ids({30, 10, 20})}, {"3,,1,2", Ids({30, 10, 20})}, {" 2 , 3 , 1 ", Ids({20, 30, 10})},
        {"3,1", std::nullopt},         {"1,1,2", std::nullopt},       {"0,1,2", std::nullopt},
        {"4,1,2", std::nullopt},       {"a,1,2", std::nullopt},       {"1.5,1,2", std::nullopt},
    };
    // "3, 1,2" gives items[2], items[0], items[1], which is 30, 10, 20. Spaces and empty entries
    // are ignored. A sequence is rejected if it is short, repeats a number, contains 0 or 4, or
    // uses letters or decimals.
    for (const auto& c : cases)
        EXPECT_EQ(SetlistRepository::parseReorderSequence(QLatin1String(c.text), items), c.expected) << c.text;
    // With no items, every number is out of range.
    EXPECT_EQ(SetlistRepository::parseReorderSequence(QStringLiteral("1"), {}), std::nullopt);
}

TEST(ActiveShow, SetlistFollowsTheSelectionAndTheChoiceSurvivesARestart)
{
    TempLibrary files;
    const QString prefsPath = files.dir.filePath(QStringLiteral("prefs.json"));
    std::int64_t showId = 0;
    {
        PreferencesStore preferences(prefsPath);
        SongLibraryProviders providers(preferences, {files.path(), {}});
        auto setlist = providers.activeShowSetlistProvider.watch();
        // Before any selection there is exactly one delivery, and it is an empty list.
        EXPECT_EQ(setlist->items().deliveries(), 1);
        EXPECT_TRUE(setlist->items().value()->isEmpty());

        auto shows = providers.showRepositoryProvider.read();
        auto setlists = providers.setlistRepositoryProvider.read();
        const std::int64_t other = await(shows->createShow(QStringLiteral("outro"))).id;
        showId = await(shows->createShow(QStringLiteral("Show 7"))).id;
        await(setlists->addTrackToShow(showId, 1));
        await(setlists->addTrackToShow(other, 2));

        providers.activeShowIdProvider.read()->select(showId);
        ASSERT_TRUE(waitUntil([&] { return setlist->items().value()->size() == 1; }));
        EXPECT_EQ(setlist->items().value()->front().showId, showId);
        await(setlists->addTrackToShow(showId, 3));
        ASSERT_TRUE(waitUntil([&] { return setlist->items().value()->size() == 2; }));
        await(setlists->addTrackToShow(other, 4));
        // After settling, the item added to the other show has had every chance to arrive, yet the
        // count stays at 2.
        settle(*providers.songLibraryDatabaseProvider.read());
        EXPECT_EQ(setlist->items().value()->size(), 2) << "another show's items are not followed";
    }
    // A restart: a new store on the same file, a new notifier.
    PreferencesStore preferences(prefsPath);
    EXPECT_EQ(preferences.getInt(QStringLiteral("quillo_music_active_show_id_v1")), showId);
    ActiveShowIdNotifier notifier(preferences);
    // The new notifier loads the stored id asynchronously, so right after construction its value
    // is still empty.
    EXPECT_FALSE(notifier.value()) << "absent until the read has run";
    ASSERT_TRUE(waitUntil([&] { return notifier.value().has_value(); }));
    EXPECT_EQ(notifier.value(), showId);
}

}  // namespace
}  // namespace quillo::app::test

namespace quillo::app::test {
namespace {

TEST(SongLibraryProvidersLifetime, OneSharedDatabaseClosedWhenItsProviderGoes)
{
    TempLibrary files;
    PreferencesStore preferences(files.dir.filePath(QStringLiteral("prefs.json")));
    SongLibraryProviders providers(preferences, {files.path(), {}});
    auto database = providers.songLibraryDatabaseProvider.read();
    // All three repositories hold the very database object that the database provider returned.
    EXPECT_EQ(providers.showRepositoryProvider.read()->database, database);
    EXPECT_EQ(providers.setlistRepositoryProvider.read()->database, database);
    EXPECT_EQ(providers.songLibraryRepositoryProvider.read()->database, database);

    // A show created through the shared repository reaches the shared live list.
    auto shows = providers.showsProvider.read();
    await(providers.showRepositoryProvider.read()->createShow(QStringLiteral("Luau")));
    // showsProvider exposes a live list, which picks up a show created through the shared
    // repository.
    ASSERT_TRUE(waitUntil([&] { return shows->value() && shows->value()->size() == 1; }));

    // Disposing the provider closes the shared database. A repository built afterwards from the
    // pointer the test kept throws std::runtime_error on its first write.
    providers.songLibraryDatabaseProvider.dispose();
    EXPECT_THROW(await(ShowRepository(database).createShow(QStringLiteral("depois"))), std::runtime_error);
}

}  // namespace
}  // namespace quillo::app::test
