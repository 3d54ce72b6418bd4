#include "shared/atomic_file.h"
#include "shared/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using quillo::app::PreferencesStore;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("quillo_preferences.json")); }
};

TEST_F(PreferencesStoreTest, EveryTypeSurvivesAReopenAndReadsBackAsWritten)
{
    {
        PreferencesStore store(path());
        ASSERT_TRUE(store.setString("quillo_locale_v1", QStringLiteral("fr")));
        ASSERT_TRUE(store.setString("text_with_accents", QStringLiteral("Violão — ação")));
        ASSERT_TRUE(store.setInt("quillo_input_channel", -1));
        ASSERT_TRUE(store.setInt("big", 1734567890123456LL));
        ASSERT_TRUE(store.setDouble("quillo_input_trim_db_v1", 10.0));
        ASSERT_TRUE(store.setBool("flag", true));
        ASSERT_TRUE(store.setStringList("quillo_tamiro_v1", {"0", "2", "10.0", "10.0", "false", "1"}));
        ASSERT_TRUE(store.setStringList("empty_list", {}));
    }
    PreferencesStore store(path());
    EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("fr"));
    EXPECT_EQ(store.getString("text_with_accents"), QStringLiteral("Violão — ação"));
    EXPECT_EQ(store.getInt("quillo_input_channel"), -1);
    EXPECT_EQ(store.getInt("big"), 1734567890123456LL);
    EXPECT_EQ(store.getDouble("quillo_input_trim_db_v1"), 10.0);
    EXPECT_EQ(store.getBool("flag"), true);
    EXPECT_EQ(store.getStringList("quillo_tamiro_v1"), (QStringList{"0", "2", "10.0", "10.0", "false", "1"}));
    EXPECT_EQ(store.getStringList("empty_list"), QStringList{});

    // Types are kept, not guessed: a real is no integer, a text is no number.
    EXPECT_FALSE(store.getInt("quillo_input_trim_db_v1"));
    EXPECT_FALSE(store.getInt("quillo_locale_v1"));
    EXPECT_FALSE(store.getString("flag"));
    EXPECT_EQ(store.getDouble("quillo_input_channel"), -1.0);  // an integer widens
    EXPECT_FALSE(store.getString("missing"));

    // An independent reader sees the same types: 10.0 stays a real, -1 an integer.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'));"
                                 "print(type(d['quillo_input_trim_db_v1']).__name__, type(d['quillo_input_channel']).__name__,"
                                 " type(d['flag']).__name__, d['big'], d['text_with_accents'] == 'Violão — ação')"),
                  path()});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("float int bool 1734567890123456 True"));
}

TEST_F(PreferencesStoreTest, RemoveAndNonFiniteRealsChangeOnlyWhatTheyShould)
{
    PreferencesStore store(path());
    store.setString("quillo_morph_v1", QStringLiteral("legacy"));
    store.setDouble("trim", 3.5);
    EXPECT_FALSE(store.setDouble("trim", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(store.setDouble("trim", std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(store.remove("quillo_morph_v1"));
    EXPECT_TRUE(store.remove("never_there"));

    PreferencesStore reopened(path());
    EXPECT_FALSE(reopened.contains("quillo_morph_v1"));
    EXPECT_EQ(reopened.getDouble("trim"), 3.5);
}

// The moments a crash can stop a write at, and what the next start reads.
TEST_F(PreferencesStoreTest, ACrashAtAnyStepOfAWriteLosesNoCommittedValue)
{
    {
        PreferencesStore store(path());
        store.setString("quillo_locale_v1", QStringLiteral("es"));
        store.setInt("quillo_audio_backend", 2);  // the second write leaves a .bak of the first
    }
    const QString good = readText(path());
    ASSERT_TRUE(QFile::exists(path() + ".bak"));

    // Stopped while writing the temporary file: a half-written .tmp is never read.
    writeText(path() + ".tmp", "{\"quillo_locale_v1\": \"pt\", \"quillo_au");
    {
        PreferencesStore store(path());
        EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("es"));
        EXPECT_EQ(store.getInt("quillo_audio_backend"), 2);
    }

    // The main file damaged (a truncated copy): the backup is read instead ...
    writeText(path(), good.left(good.size() / 2).toUtf8());
    const QString backupBefore = readText(path() + ".bak");
    {
        PreferencesStore store(path());
        EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("es"));
        // ... and the next write does not copy the damaged file over the good backup.
        ASSERT_TRUE(store.setBool("flag", true));
    }
    EXPECT_EQ(readText(path() + ".bak"), backupBefore);
    {
        PreferencesStore store(path());
        EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("es"));
        EXPECT_EQ(store.getBool("flag"), true);
    }

    // The main file gone: the backup is read.
    QFile::remove(path());
    PreferencesStore store(path());
    EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("es"));
}

TEST_F(PreferencesStoreTest, AFailedWriteReportsFalseKeepsTheValueAndLeavesTheFileAlone)
{
    // A folder that cannot exist: its parent is a plain file.
    const QString blocker = dir.filePath(QStringLiteral("not_a_folder"));
    writeText(blocker, "x");
    PreferencesStore store(blocker + QStringLiteral("/quillo_preferences.json"));
    EXPECT_FALSE(store.setString("quillo_locale_v1", QStringLiteral("en")));
    EXPECT_EQ(store.getString("quillo_locale_v1"), QStringLiteral("en"));
    EXPECT_EQ(readText(blocker), QStringLiteral("x"));
}

TEST_F(PreferencesStoreTest, AtomicWriteReplacesTheTargetAndKeepsThePreviousAsBackup)
{
    const QString target = dir.filePath(QStringLiteral("vault.json"));
    ASSERT_TRUE(quillo::app::writeFileAtomically(target, "one", true));
    EXPECT_FALSE(QFile::exists(target + ".bak"));  // nothing to keep yet
    ASSERT_TRUE(quillo::app::writeFileAtomically(target, "two", true));
    EXPECT_EQ(readText(target), QStringLiteral("two"));
    EXPECT_EQ(readText(target + ".bak"), QStringLiteral("one"));
    EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

// Writes from a worker (the vault restore) while the UI thread writes too: no update is lost.
TEST_F(PreferencesStoreTest, ConcurrencyWritesFromTwoThreadsAreAllKept)
{
    {
        PreferencesStore store(path());
        auto writer = [&store](const char* prefix) {
            for (int i = 0; i < 40; ++i) store.setInt(QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(i), i);
        };
        std::thread worker(writer, "worker");
        writer("ui");
        worker.join();
    }
    PreferencesStore reopened(path());
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(reopened.getInt(QStringLiteral("worker_%1").arg(i)), i);
        EXPECT_EQ(reopened.getInt(QStringLiteral("ui_%1").arg(i)), i);
    }
}

// The file as an independent JSON reader sees it.
QJsonObject onDisk(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList guitarTexts(int i)
{
    return {QString::number(i % 7), QStringLiteral("2"), QStringLiteral("%1.5").arg(i), QStringLiteral("10.0"),
            QStringLiteral("false"), QStringLiteral("1")};
}

// Card taps store on the writer thread, between changes written at once: the
// values change in memory at once, and the file ends with the latest of each
// after flush and when the store closes right after a change (the program's exit).
TEST_F(PreferencesStoreTest, ConcurrencyBackgroundChangesKeepTheirOrderAndNoneIsLostAtClose)
{
    for (const bool flushFirst : {true, false}) {
        SCOPED_TRACE(flushFirst ? "flushed" : "closed at once");
        QFile::remove(path());
        {
            PreferencesStore store(path());
            for (int i = 0; i <= 60; ++i) {
                store.setStringListInBackground("quillo_tamiro_v1", guitarTexts(i));
                ASSERT_EQ(store.getStringList("quillo_tamiro_v1"), guitarTexts(i)) << "memory holds the change at once";
                if (i % 10 == 0) ASSERT_TRUE(store.setInt("quillo_selected_card", i));
            }
            if (flushFirst) {
                store.flush();
                const QJsonObject file = onDisk(path());
                EXPECT_EQ(file.value("quillo_tamiro_v1").toVariant().toStringList(), guitarTexts(60));
                EXPECT_EQ(file.value("quillo_selected_card").toInt(), 60);
            }
        }
        const QJsonObject file = onDisk(path());
        EXPECT_EQ(file.value("quillo_tamiro_v1").toVariant().toStringList(), guitarTexts(60));
        EXPECT_EQ(file.value("quillo_selected_card").toInt(), 60);
        EXPECT_FALSE(QFile::exists(path() + ".tmp"));
    }
}

// A background write that fails keeps the value in memory, leaves the place
// alone and lets flush and the close return.
TEST_F(PreferencesStoreTest, AFailedBackgroundWriteKeepsTheValue)
{
    const QString blocker = dir.filePath(QStringLiteral("not_a_folder"));
    writeText(blocker, "x");
    PreferencesStore store(blocker + QStringLiteral("/quillo_preferences.json"));
    store.setStringListInBackground("quillo_tamiro_v1", guitarTexts(3));
    store.flush();
    EXPECT_EQ(store.getStringList("quillo_tamiro_v1"), guitarTexts(3));
    EXPECT_EQ(readText(blocker), QStringLiteral("x"));
}

// Background changes (card taps) near the size limit: the one that would take
// the file past it is refused, and what is on disk always reads back.
TEST_F(PreferencesStoreTest, BackgroundChangesNeverWritePastTheLimit)
{
    constexpr qint64 kLimit = 4096;
    PreferencesStore store(path(), kLimit);
    ASSERT_TRUE(store.setString(QStringLiteral("quillo_musician_name_v1"), QString(1500, QLatin1Char('a'))));
    QStringList kept;
    for (int n = 1; n <= 200; ++n) {
        QStringList items;
        for (int i = 0; i < n; ++i) items << QStringLiteral("cavalete-%1").arg(i);
        store.setStringListInBackground(QStringLiteral("quillo_tamiro_v1"), items);
        if (store.getStringList(QStringLiteral("quillo_tamiro_v1")) == items) kept = items;
        else break;
    }
    store.flush();
    ASSERT_GT(kept.size(), 10);
    ASSERT_LT(kept.size(), 200) << "the limit was never reached";
    EXPECT_LE(QFileInfo(path()).size(), kLimit);
    PreferencesStore reopened(path(), kLimit);
    EXPECT_EQ(reopened.getStringList(QStringLiteral("quillo_tamiro_v1")), kept);
}

}  // namespace
