/*
 * Builds a ToneAnalysis for one path. It stats the file, enforces kToneMaxFileBytes before and
 * after reading, and hashes the bytes. It then takes the kind from the content, falling back to
 * the extension, and hands the bytes to analyzeWavIr or analyzeNam, merging their findings.
 * File-system errors from the injected read function are caught and turned into a single finding
 * through toneFileErrorFinding. inspectInBackground runs the same inspection on a QtConcurrent
 * worker.
 */
#include "features/tone_library/infrastructure/tone_file_inspector.h"

#include "features/tone_library/domain/quillo_engine_profile.h"
#include "features/tone_library/domain/tone_findings.h"
#include "features/tone_library/domain/tone_number_text.h"
#include "features/tone_library/infrastructure/nam_analyzer.h"
#include "features/tone_library/infrastructure/sha256_stream.h"
#include "features/tone_library/infrastructure/wav_ir_analyzer.h"

#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillo::app {
namespace {

namespace fs = std::filesystem;

// Reads with plain system calls so the error keeps its errno.
QByteArray readWholeFile(const fs::path& path, std::int64_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fs::filesystem_error("can't open", path, std::error_code(errno, std::generic_category()));
    QByteArray bytes;
    char buffer[1 << 16];
    // Reads in 64 KiB chunks and stops as soon as the bytes pass `limit`, returning more than
    // `limit` so the caller can tell the file was too big.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because ::close may overwrite it.
            const int error = errno;
            ::close(fd);
            throw fs::filesystem_error("can't read", path, std::error_code(error, std::generic_category()));
        }
        if (n == 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > limit) break;  // grew past the limit while we read
    }
    ::close(fd);
    return bytes;
}

fs::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

}  // namespace

ToneFinding toneFileErrorFinding(const std::error_code& error, const QString& fallback)
{
    const int code = error.value();
    // Only the system error categories are matched against errno values; codes from any other
    // category become read errors.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        if (code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY)
            return tone_findings::fileAccessDenied();
    }
    const QString message = QString::fromStdString(error.message());
    return tone_findings::fileReadError(message.isEmpty() ? fallback : message);
}

ToneFileInspector::ToneFileInspector() : m_readFile(readWholeFile) {}

ToneFileInspector::ToneFileInspector(ReadFile readFile) : m_readFile(std::move(readFile)) {}

ToneFileKind ToneFileInspector::kindFromExtension(const QString& path)
{
    const QString extension = QString::fromStdString(nativePath(path).extension().string()).toLower();
    if (extension == QLatin1String(".nam")) return ToneFileKind::nam;
    if (extension == QLatin1String(".wav") || extension == QLatin1String(".wave")) return ToneFileKind::impulseResponse;
    return ToneFileKind::unknown;
}

ToneFileKind ToneFileInspector::kindFromContent(const QByteArray& bytes)
{
    if (bytes.startsWith("RIFF") || bytes.startsWith("RIFX") || bytes.startsWith("RF64"))
        return ToneFileKind::impulseResponse;
    // A UTF-8 byte-order mark and any leading tab, newline, carriage return or space are skipped,
    // so a BOM followed by spaces and '{' counts as a model. Empty or whitespace-only bytes are
    // unknown.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == 9 || bytes[i] == 10 || bytes[i] == 13 || bytes[i] == 32)) ++i;
    return i < bytes.size() && bytes[i] == '{' ? ToneFileKind::nam : ToneFileKind::unknown;
}

ToneAnalysis ToneFileInspector::inspectFile(const QString& path) const
{
    const fs::path native = nativePath(path);
    ToneAnalysis analysis;
    analysis.fileName = QFile::decodeName(native.filename().c_str());
    analysis.engineProfileId = QString::fromUtf8(currentEngineProfile.id.data(),
                                                 static_cast<qsizetype>(currentEngineProfile.id.size()));
    const ToneFileKind byExtension = kindFromExtension(path);
    analysis.kind = byExtension;
    // Returns a copy of the analysis so far (name, profile id, kind by extension) holding exactly
    // one finding, with no size or hash.
    auto unreadable = [&](ToneFinding finding) {
        analysis.findings = {std::move(finding)};
        return analysis;
    };

    QByteArray bytes;
    try {
        std::error_code ec;
        const fs::file_status status = fs::status(native, ec);
        if (status.type() == fs::file_type::not_found) return unreadable(tone_findings::fileNotFound());
        if (ec) throw fs::filesystem_error("can't look at", native, ec);
        if (status.type() != fs::file_type::regular) return unreadable(tone_findings::notAFile());
        // file_size can throw filesystem_error; the catch below turns that into a finding too.
        const auto length = static_cast<std::int64_t>(fs::file_size(native));
        if (length > kToneMaxFileBytes) {
            analysis.sizeBytes = length;
            analysis.verification = ToneVerificationLevel::structure;
            // The size is passed in mebibytes: 104857600 bytes gives 100.0.
            analysis.findings = {tone_findings::fileTooBig(toneDec(0, static_cast<double>(length) / 1048576.0))};
            return analysis;
        }
        bytes = m_readFile(native, kToneMaxFileBytes);
    } catch (const fs::filesystem_error& e) {
        return unreadable(toneFileErrorFinding(e.code(), QString::fromLocal8Bit(e.what())));
    }
    analysis.sizeBytes = bytes.size();
    analysis.verification = ToneVerificationLevel::structure;
    // Checked again after reading because the file may have grown since file_size; in that case
    // readWholeFile hands back more than the limit.
    if (bytes.size() > kToneMaxFileBytes) {
        analysis.findings = {tone_findings::fileTooBig(toneDec(0, static_cast<double>(bytes.size()) / 1048576.0))};
        return analysis;
    }
    // sha256 identifies the raw bytes; the analyzer's contentFingerprint is kept separately.
    analysis.sha256 = sha256OfBytes(bytes);

    const ToneFileKind byContent = kindFromContent(bytes);
    // Content decides over extension. The extension only counts when the bytes are not recognised,
    // so a .nam file that does not start with '{' still goes to analyzeNam.
    const ToneFileKind kind = byContent != ToneFileKind::unknown ? byContent : byExtension;
    analysis.kind = kind;
    if (kind == ToneFileKind::unknown) {
        analysis.findings = {tone_findings::unknownType()};
        return analysis;
    }
    // A mismatch only adds a finding and does not stop the analysis: a RIFF file named .nam is
    // still analysed as an impulse response.
    if (byExtension != ToneFileKind::unknown && byContent != ToneFileKind::unknown && byExtension != byContent)
        analysis.findings.push_back(tone_findings::extensionMismatch(
            QFile::decodeName(native.extension().c_str()), byContent == ToneFileKind::nam));

    if (kind == ToneFileKind::impulseResponse) {
        WavIrAnalysisResult wav = analyzeWavIr(bytes, currentEngineProfile);
        analysis.findings.insert(analysis.findings.end(), wav.findings.begin(), wav.findings.end());
        analysis.ir = std::move(wav.info);
        analysis.contentFingerprint = std::move(wav.fingerprint);
        // An impulse response leaves only the listening check pending; a model also leaves the
        // engine test.
        analysis.pendingChecks = {QString::fromUtf8(kPendingSound)};
    } else {
        NamAnalysisResult nam = analyzeNam(bytes);
        analysis.findings.insert(analysis.findings.end(), nam.findings.begin(), nam.findings.end());
        analysis.nam = std::move(nam.info);
        analysis.contentFingerprint = std::move(nam.fingerprint);
        analysis.pendingChecks = {QString::fromUtf8(kPendingEngineTest), QString::fromUtf8(kPendingSound)};
    }
    return analysis;
}

QFuture<ToneAnalysis> ToneFileInspector::inspectInBackground(const QString& path) const
{
    // The inspector, with its read function, and the path are captured by copy, so the worker does
    // not depend on this object staying alive.
    return QtConcurrent::run([inspector = *this, path] { return inspector.inspectFile(path); });
}

}  // namespace quillo::app
