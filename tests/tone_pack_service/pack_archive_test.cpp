// The record of imports on disk: names of the pack copies, remember and
// forget, and a list that cannot be read set aside rather than lost.
#include "features/tone_pack/application/quillo_pack_archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillo::app {
namespace {

using namespace std::chrono;

// Builds a record where only the pack id and time vary. The title, two preset ids and one
// 64-character digest are fixed.
QuilloPackImportRecord record(const QString& packId, std::int64_t micros)
{
    return {packId, u"Título"_qs, ToneTime(microseconds(micros)), {u"1"_qs, u"2"_qs}, {QString(64, u'a')}};
}

// Creates parent folders first, so the archive's list path can be written before the archive ever
// saved anything.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Returns empty bytes when the file cannot be opened, so a missing copy never equals the expected
// content.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The archive lives in a temporary folder that is removed with the fixture.
struct ArchiveTest : ::testing::Test {
    QTemporaryDir dir;
    QuilloPackArchive archive{dir.path()};
};

TEST_F(ArchiveTest, PackCopyNamesAndLocalTimes)
{
    // 2026-10-19T08:05:03.120456Z is 05:05:03 in São Paulo (the suite's zone).
    const std::int64_t at = 1'792'397'103'120'456;
    // Characters such as "/" and " " are dropped from the pack id, so "a/b c" becomes "abc". The
    // time is in whole milliseconds: 1792397103120456 µs gives 1792397103120. An id with nothing
    // left falls back to "pacote".
    EXPECT_EQ(QuilloPackArchive::packCopyName(record(u"a/b c"_qs, at)), u"abc_1792397103120.quillo"_qs);
    EXPECT_EQ(QuilloPackArchive::packCopyName(record(u""_qs, at)), u"pacote_1792397103120.quillo"_qs);
    EXPECT_EQ(QuilloPackArchive::packCopyName(record(u"../..//"_qs, at)), u"pacote_1792397103120.quillo"_qs);
    EXPECT_EQ(quilloLocalIsoTime(ToneTime(microseconds(at))), u"2026-10-19T05:05:03.120456"_qs);
    // With the last 456 µs removed the fraction is a whole millisecond (.120000), which is printed
    // with three digits instead of six.
    EXPECT_EQ(quilloLocalIsoTime(ToneTime(microseconds(at - 456))), u"2026-10-19T05:05:03.120"_qs);
}

TEST_F(ArchiveTest, RememberForgetAndReadBackByPython)
{
    const auto first = record(u"p1"_qs, 1'792'397'103'120'456);
    const auto second = record(u"p2"_qs, 1'792'397'104'000'000);
    archive.remember(first, "pack one");
    archive.remember(second, "pack two");
    ASSERT_EQ(archive.records(), (std::vector{first, second}));
    EXPECT_EQ(readText(archive.dir() + u"/p1_1792397103120.quillo"_qs), "pack one");
    // After the second remember, the backup holds the previous list, which contained only the
    // first record, so "p1" appears once.
    EXPECT_EQ(readText(archive.recordsPath() + u".bak"_qs).count("p1"), 1);  // the previous version

    // Python reads the records file to check it is plain JSON, with local ISO times carrying
    // microseconds and preset ids as a list.
    QProcess python;
    python.start(u"/usr/bin/python3"_qs,
                 {u"-c"_qs, u"import json,sys; r=json.load(open(sys.argv[1])); print(r[0]['importedAt'], r[1]['presetIds'])"_qs,
                  archive.recordsPath()});
    python.waitForFinished(30'000);
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "2026-10-19T05:05:03.120456 ['1', '2']");

    archive.forget(first);
    EXPECT_EQ(archive.records(), std::vector{second});
    // Forgetting drops the record but keeps the pack copy on disk.
    EXPECT_TRUE(QFile::exists(archive.dir() + u"/p1_1792397103120.quillo"_qs));
}

TEST_F(ArchiveTest, UnreadableListsReadEmptyAndAreSetAsideBeforeTheNextSave)
{
    const QByteArray good = R"([{"packId":"a","importedAt":"2026-10-19T05:05:03.120"},)"
                            R"({"packId":"b","importedAt":"não é data"}])";
    writeText(archive.recordsPath(), good);
    // One entry with an unreadable date is skipped, and the other entries of the list are kept.
    ASSERT_EQ(archive.records().size(), 1u);  // the bad date is skipped, the rest kept
    EXPECT_EQ(archive.records()[0].packId, u"a"_qs);

    // Three lists that cannot be read: an object instead of an array, presetIds as a string, and
    // cut-off JSON. Each reads as empty. The next save moves the old bytes aside to an
    // "importacoes.json.ilegivel-*" file, unchanged, instead of overwriting them.
    for (const QByteArray& bad : {QByteArray(R"({"packId":"a"})"),
                                  QByteArray(R"([{"packId":"a","importedAt":"2026-10-19T05:05:03","presetIds":"1"}])"),
                                  QByteArray("[{\"packId\":")}) {
        QTemporaryDir other;
        QuilloPackArchive archive(other.path());
        writeText(archive.recordsPath(), bad);
        EXPECT_TRUE(archive.records().empty()) << bad.toStdString();
        archive.remember(record(u"novo"_qs, 1'792'397'103'120'000), "x");
        EXPECT_EQ(archive.records().size(), 1u);
        const QStringList aside = QDir(archive.dir()).entryList({u"importacoes.json.ilegivel-*"_qs});
        ASSERT_EQ(aside.size(), 1) << bad.toStdString();
        EXPECT_EQ(readText(archive.dir() + u"/"_qs + aside[0]), bad);
    }
}

}  // namespace
}  // namespace quillo::app
