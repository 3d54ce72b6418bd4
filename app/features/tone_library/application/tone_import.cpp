/*
 * Expands dropped paths into the files an import looks at, and judges whether an analysed
 * candidate may be imported. PathExpansion collects cleaned absolute paths in the order found,
 * drops repeats, and stops once the cap is reached. Its walk recurses into folders, skipping any
 * it has already visited. expandImportPaths gives each path to PathExpansion: folders are walked,
 * other paths are added as given.
 */
#include "features/tone_library/application/tone_import.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace quillo::app {
namespace {

class PathExpansion {
public:
    explicit PathExpansion(int cap) : m_cap(cap) {}

    // A cap of zero or less is full from the start, so nothing is collected.
    bool full() const { return m_paths.size() >= m_cap; }

    void add(const QString& path)
    {
        // The key is the cleaned absolute path, not the canonical one, so "a/./x.nam" and
        // "a/x.nam" collapse into one entry, while two links to the same file are both kept.
        const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (full() || m_keys.contains(key)) return;
        m_keys.insert(key);
        m_paths << key;
    }

    void walk(const QString& folder)
    {
        // Links are followed, so a link back up the tree would loop without this.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // The canonical path is empty for a path that does not exist, so such a folder is skipped.
        if (canonical.isEmpty() || m_visited.contains(canonical)) return;
        m_visited.insert(canonical);
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // Once the cap is hit, each level of the recursion stops at its next entry.
            if (full()) return;
            if (entry.isDir()) {
                walk(entry.filePath());
            } else if (entry.isFile()) {
                const QString suffix = entry.suffix().toLower();
                // The extension is lowercased first, so ".WAV" matches as well.
                if (suffix == QLatin1String("nam") || suffix == QLatin1String("wav") || suffix == QLatin1String("wave"))
                    add(entry.filePath());
            }
        }
    }

    // Moves the list out, which leaves the expansion empty; it serves a single call.
    QStringList take() { return std::move(m_paths); }

private:
    int m_cap;
    QStringList m_paths;
    QSet<QString> m_keys;
    QSet<QString> m_visited;
};

}  // namespace

std::optional<QString> ToneImportCandidate::blockReason() const
{
    // The checks run in a fixed order: an unread file reports only that, and a restorable
    // duplicate passes the duplicate check.
    if (!analysis.sha256) return QStringLiteral("O arquivo não pôde ser lido.");
    if (duplicateOf && !restorable) return QStringLiteral("Já está na biblioteca.");
    if (analysis.kind == ToneFileKind::unknown) return QStringLiteral("Não é um NAM nem um IR.");
    if (analysis.compatibility() == ToneCompatibility::incompatible) return QStringLiteral("Incompatível com o motor atual.");
    return std::nullopt;
}

QString toneImportStatusText(ToneImportStatus status)
{
    switch (status) {
    case ToneImportStatus::imported: return QStringLiteral("ToneImportStatus.imported");
    case ToneImportStatus::duplicate: return QStringLiteral("ToneImportStatus.duplicate");
    case ToneImportStatus::rejected: return QStringLiteral("ToneImportStatus.rejected");
    case ToneImportStatus::failed: return QStringLiteral("ToneImportStatus.failed");
    }
    return {};
}

QStringList expandImportPaths(const QStringList& paths, int cap)
{
    PathExpansion expansion(cap);
    for (const QString& path : paths) {
        if (expansion.full()) break;
        // A path that is not a folder is added whatever its extension, even if it does not exist.
        if (QFileInfo(path).isDir()) expansion.walk(path);
        else expansion.add(path);
    }
    return expansion.take();
}

}  // namespace quillo::app
