// File inspection: the outcome table over real temporary files, the error
// classifier, and the background entry.
#include "features/tone_library/infrastructure/tone_file_inspector.h"

#include "finding_codes.h"
#include "features/tone_library/domain/quillo_engine_profile.h"
#include "nam_files.h"
#include "wav_bytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quillo::app::test {
namespace {

class ToneFileInspectorTest : public ::testing::Test {
protected:
    // Writes the bytes to a new file in the fixture's temporary directory and returns the full
    // path. A failed open is reported, but the path is still returned, so the row that uses it
    // fails on its own checks.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Creates a file of the given size by resizing an empty one. This lets the size-limit rows
    // reach the limit without building a buffer of that many bytes.
    QString sized(const QString& name, qint64 size)
    {
        const QString path = write(name, {});
        QFile file(path);
        EXPECT_TRUE(file.resize(size));  // sparse: costs no disk
        return path;
    }
    // Removed together with every file written into it when the fixture is destroyed at the end of
    // each test.
    QTemporaryDir m_dir;
    // Uses the inspector's default reader. ErrorsWhileReading instead builds inspectors whose
    // reader throws.
    ToneFileInspector m_inspector;
};

// Every analysis must carry this engine profile id, whether or not the inspection failed.
const QString kProfileId = QStringLiteral("motor-2026-10-19+conversao-e6");

TEST_F(ToneFileInspectorTest, OutcomeTable)
{
    const QByteArray wav = plainWav(decayingIr(2000), 1, 48000, 16);
    const QByteArray nam = namBytes(namLstm(1, 3));
    // A directory named like a model, a link to a real WAV and a link to a path that does not
    // exist cover the not_a_file, follow-the-link and file_not_found cases.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.nam"));
    std::filesystem::create_symlink(write(QStringLiteral("target.wav"), wav).toStdString(),
                                    m_dir.filePath(QStringLiteral("link.wav")).toStdString());
    std::filesystem::create_symlink(m_dir.filePath(QStringLiteral("gone")).toStdString(),
                                    m_dir.filePath(QStringLiteral("dangling.nam")).toStdString());

    struct Row {
        QString path;
        ToneFileKind kind;
        ToneVerificationLevel verification;
        QStringList codes;
        qint64 size;  // -1: the file's own
        bool digest;
        int pending;
        // Text that the first finding's message must contain; the empty default means the message
        // is not checked.
        const char* inMessage = "";
    };
    using K = ToneFileKind;
    using V = ToneVerificationLevel;
    // Each row gives a path and its expected kind, level, codes, size, digest presence and count
    // of pending checks. model.wav holds NAM bytes, so its kind follows content and
    // extension_mismatch comes before nam_needs_ir. exact.nam, exactly at kToneMaxFileBytes, is
    // still read and hashed, so the limit is inclusive. over.wav, one byte past it, gets
    // file_too_big with no digest and no pending checks, yet still reports its size.
    const Row rows[] = {
        {m_dir.filePath("missing.wav"), K::impulseResponse, V::none, {"file_not_found"}, 0, false, 0},
        {m_dir.filePath("dangling.nam"), K::nam, V::none, {"file_not_found"}, 0, false, 0},
        {m_dir.filePath("folder.nam"), K::nam, V::none, {"not_a_file"}, 0, false, 0},
        {write("ir.wav", wav), K::impulseResponse, V::structure, {}, -1, true, 1},
        {m_dir.filePath("link.wav"), K::impulseResponse, V::structure, {}, -1, true, 1},
        {write("model.nam", nam), K::nam, V::structure, {"nam_needs_ir"}, -1, true, 2},
        {write("riff.txt", wav), K::impulseResponse, V::structure, {}, -1, true, 1},
        {write("model.wav", nam), K::nam, V::structure, {"extension_mismatch", "nam_needs_ir"}, -1, true, 2,
         "termina em .wav, mas o conteúdo é de um modelo NAM"},
        {write("ir.NAM", wav), K::impulseResponse, V::structure, {"extension_mismatch"}, -1, true, 1,
         "termina em .NAM, mas o conteúdo é de um WAV de IR"},
        {write("bom.bin", QByteArray("\xEF\xBB\xBF\r\n\n \t") + nam), K::nam, V::structure, {"nam_needs_ir"}, -1, true, 2},
        {write("text.nam", "just some words"), K::nam, V::structure, {"nam_invalid_json"}, -1, true, 2},
        {write("junk.bin", "just some words"), K::unknown, V::structure, {"unknown_type"}, -1, true, 0},
        {write("empty.wav", {}), K::impulseResponse, V::structure, {"wav_too_short"}, -1, true, 1},
        {sized("exact.nam", kToneMaxFileBytes), K::nam, V::structure, {"nam_invalid_json"}, -1, true, 2},
        {sized("over.wav", kToneMaxFileBytes + 1), K::impulseResponse, V::structure, {"file_too_big"},
         kToneMaxFileBytes + 1, false, 0, "(64 MB)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const ToneAnalysis a = m_inspector.inspectFile(row.path);
        EXPECT_EQ(a.kind, row.kind);
        EXPECT_EQ(a.verification, row.verification);
        EXPECT_EQ(codesOf(a.findings), row.codes);
        // For rows with -1 the expected size is the file's size on disk, so write() callers need
        // not know the byte count.
        EXPECT_EQ(a.sizeBytes, row.size < 0 ? QFileInfo(row.path).size() : row.size);
        EXPECT_EQ(a.sha256.has_value(), row.digest);
        EXPECT_EQ(a.pendingChecks.size(), row.pending);
        EXPECT_EQ(a.fileName, QFileInfo(row.path).fileName());
        EXPECT_EQ(a.engineProfileId, kProfileId);
        // No row runs the engine probe, so plain inspection must never fill in probe data.
        EXPECT_FALSE(a.probe);
        // A technical record only when the analyzer got through the structure.
        static const QStringList kStops = {"file_not_found", "not_a_file", "file_too_big", "unknown_type",
                                           "wav_too_short", "nam_invalid_json"};
        bool stopped = false;
        for (const QString& code : row.codes) stopped = stopped || kStops.contains(code);
        EXPECT_EQ(a.ir.has_value(), row.kind == K::impulseResponse && !stopped);
        EXPECT_EQ(a.nam.has_value(), row.kind == K::nam && !stopped);
        // The content fingerprint follows the same rule whatever the kind, so junk.bin with
        // unknown_type has no fingerprint either.
        EXPECT_EQ(a.contentFingerprint.has_value(), !stopped);
        if (*row.inMessage != '\0') {
            ASSERT_FALSE(a.findings.empty());
            EXPECT_TRUE(a.findings.front().message.contains(QString::fromUtf8(row.inMessage)))
                << a.findings.front().message.toStdString();
        }
    }
}

// The digest must be the lower-case hex SHA-256 of the raw file bytes, matched against Qt's own
// hash. A NAM file gets the engine-test check and then the sound check, in that order.
TEST_F(ToneFileInspectorTest, DigestAndPendingChecks)
{
    const QByteArray nam = namBytes(namLstm(1, 3));
    const ToneAnalysis a = m_inspector.inspectFile(write("m.nam", nam));
    ASSERT_TRUE(a.sha256);
    EXPECT_EQ(*a.sha256, QString::fromLatin1(QCryptographicHash::hash(nam, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(a.pendingChecks, (QStringList{QString::fromUtf8(kPendingEngineTest), QString::fromUtf8(kPendingSound)}));
    EXPECT_TRUE(a.contentFingerprint && a.contentFingerprint->startsWith(QStringLiteral("nam:")));
    ASSERT_TRUE(a.nam);
    // For namLstm(1, 3) the summary carries both numbers in the same order as the call.
    EXPECT_EQ(a.nam->configSummary, QStringLiteral("LSTM 1 camada(s) x 3"));
}

TEST_F(ToneFileInspectorTest, ErrorsWhileReading)
{
    // CI runs as root, where permissions deny nothing: the reader is swapped for
    // one that fails the way a locked or damaged file does.
    const QString path = write("locked.wav", plainWav(decayingIr(100), 1, 48000, 16));
    // Each errno maps to exactly one code. EACCES, EPERM, EBUSY and ETXTBSY give
    // file_access_denied, while EIO and ENOSPC give file_read_error.
    for (const auto& [error, code] : std::vector<std::pair<int, const char*>>{
             {EACCES, "file_access_denied"}, {EPERM, "file_access_denied"}, {EBUSY, "file_access_denied"},
             {ETXTBSY, "file_access_denied"}, {EIO, "file_read_error"}, {ENOSPC, "file_read_error"}}) {
        // The replacement reader takes the path and an int64 that it ignores, and always throws a
        // filesystem_error carrying the chosen errno.
        const ToneFileInspector failing([error](const std::filesystem::path& p, std::int64_t) -> QByteArray {
            throw std::filesystem::filesystem_error("read", p, std::error_code(error, std::generic_category()));
        });
        const ToneAnalysis a = failing.inspectFile(path);
        EXPECT_EQ(codesOf(a.findings), QStringList{code}) << error;
        EXPECT_EQ(a.verification, ToneVerificationLevel::none);
        // A read failure leaves size 0, no digest and verification none, but the kind still comes
        // from the .wav extension.
        EXPECT_EQ(a.sizeBytes, 0);
        EXPECT_FALSE(a.sha256);
        EXPECT_EQ(a.kind, ToneFileKind::impulseResponse);
        // Only for EIO does the test check that the system's own error text appears in the
        // message.
        if (error == EIO) {
            EXPECT_TRUE(a.findings[0].message.contains(QString::fromLocal8Bit(std::strerror(EIO))))
                << a.findings[0].message.toStdString();
        }
    }
}

// Six files of different lengths are all queued before any result is read, so the background
// inspections can overlap. Each future's record must equal a direct inspectFile of the same path.
TEST_F(ToneFileInspectorTest, InBackgroundGivesTheSameRecord)
{
    std::vector<QString> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(write(QStringLiteral("ir%1.wav").arg(i), plainWav(decayingIr(1000 + i * 500), 1, 44100, 24)));
    std::vector<QFuture<ToneAnalysis>> futures;
    for (const QString& p : paths) futures.push_back(m_inspector.inspectInBackground(p));
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(futures[i].result(), m_inspector.inspectFile(paths[i]));
}

TEST(ToneFileKinds, ByExtensionAndByContent)
{
    // The extension check ignores case and the directory and looks only at the last suffix, so
    // b.wav.txt is unknown and a bare name "nam" has no suffix at all.
    EXPECT_EQ(ToneFileInspector::kindFromExtension("/a/b.NAM"), ToneFileKind::nam);
    EXPECT_EQ(ToneFileInspector::kindFromExtension("b.Wave"), ToneFileKind::impulseResponse);
    EXPECT_EQ(ToneFileInspector::kindFromExtension("b.wav.txt"), ToneFileKind::unknown);
    EXPECT_EQ(ToneFileInspector::kindFromExtension("nam"), ToneFileKind::unknown);
    // Content detection needs a full four-byte tag. RIFX and RF64 count as WAV, but the three
    // bytes "RIF" do not.
    EXPECT_EQ(ToneFileInspector::kindFromContent("RIFX...."), ToneFileKind::impulseResponse);
    EXPECT_EQ(ToneFileInspector::kindFromContent("RF64"), ToneFileKind::impulseResponse);
    EXPECT_EQ(ToneFileInspector::kindFromContent("RIF"), ToneFileKind::unknown);
    // Before the opening brace of a NAM file, a UTF-8 byte order mark and any mix of the allowed
    // whitespace are skipped; an empty input is unknown.
    EXPECT_EQ(ToneFileInspector::kindFromContent("\xEF\xBB\xBF \r\n\t{"), ToneFileKind::nam);
    EXPECT_EQ(ToneFileInspector::kindFromContent(" \f{"), ToneFileKind::unknown) << "only tab, LF, CR and space";
    EXPECT_EQ(ToneFileInspector::kindFromContent(""), ToneFileKind::unknown);
}

}  // namespace
}  // namespace quillo::app::test
