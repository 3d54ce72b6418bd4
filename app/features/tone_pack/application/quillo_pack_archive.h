#pragma once
// The record of pack imports and the archive that keeps it, under the tone
// library's root: <root>/pacotes/importacoes.json (a compact JSON array,
// oldest first, with .tmp and .bak siblings) and a copy of every imported
// pack file. The record is what undo works from, so a list that cannot be
// read is set aside as importacoes.json.ilegivel-<ms> before it is replaced.
#include "features/tone_library/domain/tone_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quillo::app {

struct QuilloPackImportRecord {
    QString packId;
    QString title;
    ToneTime importedAt{};  // an instant; written as local time without a zone
    QStringList presetIds;     // in creation order
    QStringList newResources;  // digests the import added to the library

    bool isEmpty() const { return presetIds.isEmpty() && newResources.isEmpty(); }
    // The same import: same pack and same instant.
    bool sameImport(const QuilloPackImportRecord& other) const
    {
        return packId == other.packId && importedAt == other.importedAt;
    }

    nlohmann::ordered_json toJson() const;
    // Nothing unless an object whose "importedAt" parses; throws
    // std::runtime_error for a present value of the wrong type.
    static std::optional<QuilloPackImportRecord> fromJson(const nlohmann::ordered_json& value);
    bool operator==(const QuilloPackImportRecord&) const = default;
};

// "2026-10-19T08:05:03.120" in local time; microseconds only when not zero.
QString quilloLocalIsoTime(ToneTime t);

class QuilloPackArchive {
public:
    explicit QuilloPackArchive(QString libraryRoot);  // ToneLibraryLocation::defaultRoot() in the app

    QString dir() const;       // <root>/pacotes, not created
    QString workDir() const;   // <root>/pacotes/preparo_<µs>, not created
    QString recordsPath() const;

    // Never fails: a missing or unreadable list reads as empty.
    std::vector<QuilloPackImportRecord> records() const;
    // Stores the pack copy and appends the record. Throws std::runtime_error on a file error.
    void remember(const QuilloPackImportRecord& record, const QByteArray& packBytes);
    // Replaces the record of the same import, or appends it when it is not there.
    void update(const QuilloPackImportRecord& record);
    // Removes the record of the same import; the pack copy stays.
    void forget(const QuilloPackImportRecord& record);
    // Deletes scratch folders that an interrupted import left.
    void removeLeftoverWorkDirs() const;

    // The copy's name: the packId keeping A-Z, a-z, 0-9, "_" and "-" ("pacote"
    // when nothing is left), "_", the import's milliseconds, ".quillo".
    static QString packCopyName(const QuilloPackImportRecord& record);

private:
    void saveRecords(const std::vector<QuilloPackImportRecord>& list);

    QString m_root;
};

}  // namespace quillo::app
