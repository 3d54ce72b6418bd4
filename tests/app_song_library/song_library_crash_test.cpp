// A writer killed with SIGKILL between two appends, and again inside a reorder
// that reverses 40 items: the file reopens whole, with every committed item,
// in the old order or wholly reversed.
#include "song_library_test_support.h"

#include <QFile>

#include <sys/wait.h>

namespace quillo::app::test {
namespace {

// Runs this same test program again in writer mode, with the given mode and file, and waits up to
// 120 s. The child must end by a crash whose exit code equals `SIGKILL`. A child that finishes on
// its own fails the checks.
void runKilledWriter(const char* mode, const QString& path)
{
    QProcess child;
    // The child's error output is passed through, so its messages show up in this test's log.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), QLatin1String(mode), path});
    ASSERT_TRUE(child.waitForFinished(120000)) << mode;
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << mode << " ended by itself with " << child.exitCode();
    EXPECT_EQ(child.exitCode(), SIGKILL) << mode;
}

TEST(SongLibraryCrash, KilledWriterLeavesAWholeFile)
{
    TempLibrary library;
    runKilledWriter("appends", library.path());

    auto check = [&](const char* stage) -> QList<SetlistItem> {
        SCOPED_TRACE(stage);
        auto database = library.open();
        const QString integrity = await(database->run<QString>([](SongLibrarySession& s) {
            auto statement = s.connection().prepare("PRAGMA integrity_check");
            return statement.step() ? statement.text(0) : QString();
        }));
        EXPECT_EQ(integrity, QStringLiteral("ok"));
        auto shows = await(database->run<std::vector<ShowRow>>([](SongLibrarySession& s) { return s.select<ShowRow>(); }));
        EXPECT_EQ(shows.size(), 1u);
        EXPECT_EQ(shows.front().name, QStringLiteral("CRASH"));
        return await(SetlistRepository(database).itemsForShow(shows.front().id));
    };

    const QList<SetlistItem> appended = check("after the appends");
    // The appends committed 40 items before the kill, with track ids 1..40 and positions 0..39.
    ASSERT_EQ(appended.size(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(appended[i].trackId, i + 1);
        EXPECT_EQ(appended[i].position, i);
    }

    runKilledWriter("reorder", library.path());
    const QList<SetlistItem> after = check("after the reorder");
    ASSERT_EQ(after.size(), 40);
    std::vector<std::int64_t> ids;
    for (const SetlistItem& item : after) ids.push_back(item.id);
    std::vector<std::int64_t> old;
    for (const SetlistItem& item : appended) old.push_back(item.id);
    // After the killed reorder, the ids must match the old order or its exact reverse. Either way,
    // positions stay 0..39 with no gap.
    std::vector<std::int64_t> reversed(old.rbegin(), old.rend());
    EXPECT_TRUE(ids == old || ids == reversed) << "the order is neither the old one nor wholly reversed";
    std::vector<std::int64_t> positions;
    for (const SetlistItem& item : after) positions.push_back(item.position);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(positions[i], i);

    const QString sample = samplesFolder() + QStringLiteral("/quillo_music_after_kill.sqlite");
    QFile::remove(sample);
    ASSERT_TRUE(QFile::copy(library.path(), sample));
    // A copy of the file is read by Python's `sqlite3`, which must print the integrity result and
    // the count of items joined to the CRASH show: "ok 40".
    EXPECT_EQ(python(QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                    "print(c.execute('PRAGMA integrity_check').fetchone()[0], "
                                    "c.execute(\"SELECT count(*) FROM setlist_items i JOIN shows s ON s.id = i.show_id "
                                    "WHERE s.name = 'CRASH'\").fetchone()[0])"),
                     sample),
              QStringLiteral("ok 40"));
}

}  // namespace
}  // namespace quillo::app::test
