// The ZIP container against independent implementations: archives made by
// Python's zipfile and Info-ZIP's zip decode to what Python reads; ours pass
// zipfile, unzip -t and zipinfo; and every refusal of the reader, one row each.
#include "features/tone_pack/infrastructure/quillo_pack_codec.h"
#include "features/tone_pack/infrastructure/quillo_zip.h"
#include "pack_test_support.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace quillo::app;
using namespace quillo::test;

namespace {

// Decodes raw bytes at the ZIP layer and returns the QuilloZipException message, or "(accepted)"
// when decoding succeeds.
std::string decodeError(QByteArrayView bytes)
{
    try {
        quilloZipDecode(bytes);
    } catch (const QuilloZipException& e) {
        return e.message().toStdString();
    }
    return "(accepted)";
}

}  // namespace

TEST(ZipInterop, ArchivesOfOtherWritersDecodeToWhatPythonReads)
{
    // Stored and deflated entries, streamed writing, a directory, archive comments of 40 and 65535
    // bytes (the ZIP maximum), Info-ZIP archives and a zip64 one.
    for (const char* name : {"py_stored.zip", "py_deflated1.zip", "py_deflated9.zip", "py_streamed.zip",
                             "py_directory.zip", "py_comment40.zip", "py_comment65535.zip", "zip_r.zip",
                             "zip_X0.zip", "py_zip64.zip"}) {
        SCOPED_TRACE(name);
        const QString base = QStringLiteral("interop/") + QString::fromLatin1(name);
        // Each archive has a sidecar listing the name, size and digest of every entry in order.
        const auto expected = nlohmann::json::parse(readFixture(base + QStringLiteral(".expect.json")).toStdString());
        // Python's force_zip64 puts the zip64 extra in the local header only and keeps
        // the real sizes in the central record, which is all we read: accepted.
        const std::vector<QuilloZipEntry> entries = quilloZipDecode(readFixture(base));
        // The counts must match before expected is indexed by entry position.
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name.toStdString(), expected[i]["name"].get<std::string>());
            EXPECT_EQ(entries[i].bytes.size(), expected[i]["size"].get<qsizetype>());
            EXPECT_EQ(quilloPackSha256(entries[i].bytes).toStdString(), expected[i]["sha256"].get<std::string>());
        }
    }
}

TEST(ZipInterop, OurArchivesPassZipfileUnzipAndZipinfo)
{
    // A fixed seed gives the same noise on every run, so failures repeat.
    std::mt19937 random(7);
    // 5 MiB of random bytes, which deflate cannot shrink, so the expected method is stored.
    QByteArray noise(5 * 1024 * 1024, Qt::Uninitialized);
    // Each 32-bit draw is narrowed to one byte.
    for (char& c : noise) c = static_cast<char>(random());
    struct Row {
        QString name;
        QByteArray bytes;
        int method;  // what Python must find
    };
    // ZIP method 0 is stored and 8 is deflate; zeros and repeated text compress and are deflated,
    // while tiny, empty, small JSON and random entries are stored.
    const std::vector<Row> rows{
        {QStringLiteral("zeros.bin"), QByteArray(1000, '\0'), 8},
        {QStringLiteral("tiny.txt"), QByteArray("abc"), 0},
        {QStringLiteral("empty.txt"), QByteArray(), 0},
        {QStringLiteral("presets/p1.json"), QByteArray(R"({"id":"1","values":{}})"), 0},
        {QStringLiteral("ação/violão é.txt"), QByteArray("violão ").repeated(40), 8},
        {QStringLiteral("noise.bin"), noise, 0},
    };
    std::vector<QuilloZipEntry> entries;
    nlohmann::json expect = nlohmann::json::array();
    for (const Row& row : rows) {
        entries.push_back({row.name, row.bytes});
        // Names are sent as UTF-8, so the accented path also checks how non-ASCII names are
        // flagged and read.
        expect.push_back({{"name", row.name.toStdString()},
                          {"sha256", quilloPackSha256(row.bytes).toStdString()},
                          {"method", row.method}});
    }
    const QByteArray archive = quilloZipEncode(entries);

    // Python's zipfile, unzip -t and zipinfo -v must each accept the archive and find these names,
    // digests and methods in this order.
    const CommandResult check = verifyWithPython(archive, expect.dump());
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // Decoding our own archive gives back every name and byte in the order written.
    const std::vector<QuilloZipEntry> back = quilloZipDecode(archive);
    ASSERT_EQ(back.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].name, rows[i].name);
        EXPECT_EQ(back[i].bytes, rows[i].bytes);
    }
}

TEST(ZipHostile, EveryRefusalWithItsMessage)
{
    struct Row {
        const char* file;
        const char* message;
    };
    // One row per refusal of the ZIP reader, each fixture paired with its exact message.
    const Row rows[] = {
        {"empty.zip", "Este arquivo não é um pacote QUILLO (vazio ou cortado)."},
        {"bytes21.zip", "Este arquivo não é um pacote QUILLO (vazio ou cortado)."},
        {"no_end_record.zip", "Este arquivo não é um pacote QUILLO ou está cortado."},
        {"cut_at_data.zip", "Este arquivo não é um pacote QUILLO ou está cortado."},
        {"zip64_count.zip", "Formato de ZIP não suportado (ZIP64)."},
        {"zip64_offset.zip", "Formato de ZIP não suportado (ZIP64)."},
        {"entries65.zip", "O pacote tem arquivos demais (65)."},
        {"entries65_dirs.zip", "O pacote tem arquivos demais (65)."},
        {"cd_misplaced.zip", "Pacote danificado (índice fora do lugar)."},
        {"cd_unreadable.zip", "Pacote danificado (índice ilegível)."},
        {"name_cut.zip", "Pacote danificado (nome cortado)."},
        {"bad_utf8_name.zip", "Pacote com nome de arquivo inválido."},
        {"encrypted.zip", "Pacote protegido por senha não é aceito."},
        {"duplicate.zip", "O pacote tem o arquivo \"manifest.json\" repetido."},
        {"bzip2.zip", "Compactação não suportada em \"a.txt\"."},
        {"lzma.zip", "Compactação não suportada em \"a.txt\"."},
        {"entry_65mib.zip", "\"big.bin\" é grande demais."},
        {"total_over_200mib.zip", "O conteúdo do pacote é grande demais."},
        {"ratio_10mib_zeros.zip", "\"zeros.bin\" tem compactação suspeita (recusado por segurança)."},
        {"local_name_differs.zip", "Pacote danificado em \"manifest.json\"."},
        {"local_signature.zip", "Pacote danificado em \"a.txt\"."},
        {"local_outside.zip", "Pacote danificado em \"a.txt\"."},
        {"local_name_past_end.zip", "Pacote danificado em \"a.txt\"."},
        {"data_cut.zip", "Pacote cortado em \"a.txt\"."},
        {"one_byte_more.zip", "\"a.txt\" é maior do que diz (recusado por segurança)."},
        {"one_byte_less.zip", "\"a.txt\" está corrompido."},
        {"crc_wrong.zip", "\"a.txt\" está corrompido."},
        {"not_deflate.zip", "\"a.txt\" está corrompido."},
        {"lying_bomb.zip", "\"zeros.bin\" é maior do que diz (recusado por segurança)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Fixture names are ASCII, and SCOPED_TRACE names the failing row.
        EXPECT_EQ(decodeError(readFixture(QStringLiteral("hostile/") + QString::fromLatin1(row.file))), row.message);
    }
}

TEST(ZipHostile, OversizedArchiveIsRefusedBeforeItIsSearched)
{
    // 300 MiB of a sparse file, mapped: refused on its size alone.
    QFile sparse(fixturePath(QStringLiteral("hostile/sparse_300mib.zip")));
    ASSERT_TRUE(sparse.open(QIODevice::ReadOnly));
    // Mapping avoids reading 300 MiB into memory; a sparse file takes little disk space.
    const uchar* view = sparse.map(0, sparse.size());
    ASSERT_NE(view, nullptr);
    // The whole file is refused on its size alone, before any search.
    EXPECT_EQ(decodeError(QByteArrayView(view, sparse.size())), "Arquivo grande demais para um pacote QUILLO.");
    // One byte over the limit is already too much; the limit itself is searched.
    EXPECT_EQ(decodeError(QByteArrayView(view, quillo_zip_limits::maxArchiveBytes + 1)),
              "Arquivo grande demais para um pacote QUILLO.");
    // At exactly the limit the size check passes and decoding fails at the next step, the search
    // for the end record.
    EXPECT_EQ(decodeError(QByteArrayView(view, quillo_zip_limits::maxArchiveBytes)),
              "Este arquivo não é um pacote QUILLO ou está cortado.");
}

TEST(ZipHostile, WhatIsNotRefused)
{
    // Directories count toward the 64 but are never returned.
    EXPECT_EQ(quilloZipDecode(readFixture(QStringLiteral("hostile/entries64_dirs.zip"))).size(), 60u);
    // Names are compared exactly: "Manifest.json" and "manifest.json" are two files.
    EXPECT_EQ(quilloZipDecode(readFixture(QStringLiteral("hostile/case_differs.zip"))).size(), 2u);
    // Deflated with 0 compressed and 0 uncompressed bytes: an empty entry, as other writers make it.
    const auto empty = quilloZipDecode(readFixture(QStringLiteral("hostile/deflated_zero_zero.zip")));
    // An entry marked deflated with zero compressed and zero uncompressed bytes decodes to one
    // empty entry instead of a corruption refusal.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].bytes.isEmpty());
}
