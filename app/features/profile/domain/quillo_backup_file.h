#pragma once
// The backup file quillo_backup.json: what it holds and its JSON form, written
// compactly with the keys in a fixed order, and read back whole and checked
// before anything of it is used.
//
// {"version":1,"exportedAt":"<local ISO>","userPresets":[…],"songBoards":[…],
//  "shows":[{"name","createdAt","scheduledAt","items":[{"trackId","position",
//  "presetId"?,"fileHash"?,"title"?}, …]}, …]}
//
// The three item keys marked ? are written when known and optional on reading,
// so files made before them still restore.
#include "features/presets/user_preset.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quillo::app {

// A backup file that cannot be restored; the message says where and why.
class QuilloBackupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file is not a whole backup (cut short, empty, text of another kind):
// what() is the sentence for the screen, detail() the parser's words for the log.
class QuilloBackupDamagedError : public QuilloBackupFormatError {
public:
    static constexpr const char* kMessage = "o arquivo está danificado ou cortado; nada foi alterado.";
    explicit QuilloBackupDamagedError(std::string detail)
        : QuilloBackupFormatError(kMessage), m_detail(std::move(detail)) {}
    const std::string& detail() const { return m_detail; }

private:
    std::string m_detail;
};

struct QuilloBackupItem {
    std::int64_t trackId = 0;
    std::int64_t position = 0;
    std::optional<QString> presetId;  // the linked song board
    std::optional<QString> fileHash;  // the track's SHA-256: the track on any installation
    std::optional<QString> title;
    bool operator==(const QuilloBackupItem&) const = default;
};

struct QuilloBackupShow {
    QString name;
    QDateTime createdAt;
    std::optional<QDateTime> scheduledAt;
    QList<QuilloBackupItem> items;
    bool operator==(const QuilloBackupShow&) const = default;
};

struct QuilloBackupContents {
    QList<QuilloUserPreset> userPresets;
    QList<QuilloSongBoard> songBoards;
    // Nothing when the file has no "shows": the shows are then left alone.
    std::optional<QList<QuilloBackupShow>> shows;
};

// Compact UTF-8 JSON; throws when a value cannot be encoded.
QByteArray encodeQuilloBackup(const QuilloBackupContents& contents, const QDateTime& exportedAt);

// The whole file checked: text that is not JSON, nests too deep or is not an
// object throws QuilloBackupDamagedError; one element of the wrong shape
// throws QuilloBackupFormatError naming it.
QuilloBackupContents decodeQuilloBackup(const QByteArray& bytes);

}  // namespace quillo::app
