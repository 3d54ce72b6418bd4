#pragma once
// The tables of the song library file: their descriptions, one row record per
// table and one partial record ("companion") per table, which carries for each
// column either a value or the mark that the column is absent. Inserts and
// updates are written with companions; `id` is always assigned by the store.
#include "features/song_library/infrastructure/sqlite_connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillo::app {

// Date-times are stored as whole seconds since the epoch and read back as
// local time; a stored time too far out to convert (past ±9.2e15 s, only in a
// damaged file) reads as none (an invalid date-time where one is required).
std::int64_t songLibrarySecondsFromDateTime(const QDateTime& value);
std::optional<QDateTime> songLibraryDateTimeFromSeconds(std::int64_t seconds);

struct ColumnSpec {
    const char* sqlName;
    const char* fieldName;  // the records' camel-case name
    const char* sqlType;    // "INTEGER", "TEXT" or "REAL"
    bool notNull;
    const char* constraint; // "" when none
    bool requiredOnInsert;
};

struct TableSpec {
    const char* sqlName;
    std::vector<ColumnSpec> columns;  // in table order; the first is `id`
    QString createSql() const;
    QString columnList() const;       // every column, in order, for SELECT
};

const TableSpec& libraryTracksTable();
const TableSpec& showsTable();
const TableSpec& setlistItemsTable();

// An insert or update that names invalid data; lists every failing field.
class SongLibraryInvalidDataError : public std::runtime_error {
public:
    explicit SongLibraryInvalidDataError(QStringList problems);
    const QStringList& problems() const { return m_problems; }
private:
    QStringList m_problems;
};

// The columns an insert or update writes, by SQL name.
using ColumnValues = std::vector<std::pair<const char*, SqlValue>>;

// Throws SongLibraryInvalidDataError when a present column holds a value its
// type does not accept, or (on insert) when a required column is absent.
void checkColumnValues(const TableSpec& table, const ColumnValues& values, bool isInsert);

// A companion field: a value, or absent.
template <typename T>
class Column {
public:
    Column() = default;
    Column(T value) : m_value(std::move(value)), m_present(true) {}  // NOLINT: implicit on purpose
    static Column absent() { return Column(); }
    bool present() const { return m_present; }
    const T& value() const { return m_value; }
    bool operator==(const Column&) const = default;
private:
    T m_value{};
    bool m_present = false;
};

struct LibraryTrackRow {
    std::int64_t id = 0;
    QString title;
    std::optional<QString> artist;
    QString localFilePath;
    QString fileHash;
    std::optional<double> durationSeconds;
    QString format;
    QDateTime addedAt;
    bool operator==(const LibraryTrackRow&) const = default;
    static const TableSpec& table() { return libraryTracksTable(); }
    static LibraryTrackRow read(const SqliteStatement& row);
    QString toString() const;
};

struct ShowRow {
    std::int64_t id = 0;
    QString name;
    QDateTime createdAt;
    std::optional<QDateTime> scheduledAt;
    bool operator==(const ShowRow&) const = default;
    static const TableSpec& table() { return showsTable(); }
    static ShowRow read(const SqliteStatement& row);
    QString toString() const;
};

struct SetlistItemRow {
    std::int64_t id = 0;
    std::int64_t showId = 0;
    std::int64_t trackId = 0;
    std::int64_t position = 0;
    std::optional<QString> presetId;
    std::optional<double> bpm;
    std::optional<QString> musicalKey;
    std::optional<QString> tuning;
    bool operator==(const SetlistItemRow&) const = default;
    static const TableSpec& table() { return setlistItemsTable(); }
    static SetlistItemRow read(const SqliteStatement& row);
    QString toString() const;
};

struct LibraryTracksCompanion {
    Column<QString> title;
    Column<std::optional<QString>> artist;
    Column<QString> localFilePath;
    Column<QString> fileHash;
    Column<std::optional<double>> durationSeconds;
    Column<QString> format;
    Column<QDateTime> addedAt;
    static const TableSpec& table() { return libraryTracksTable(); }
    ColumnValues values() const;
};

struct ShowsCompanion {
    Column<QString> name;
    Column<QDateTime> createdAt;
    Column<std::optional<QDateTime>> scheduledAt;
    static const TableSpec& table() { return showsTable(); }
    ColumnValues values() const;
};

struct SetlistItemsCompanion {
    Column<std::int64_t> showId;
    Column<std::int64_t> trackId;
    Column<std::int64_t> position;
    Column<std::optional<QString>> presetId;
    Column<std::optional<double>> bpm;
    Column<std::optional<QString>> musicalKey;
    Column<std::optional<QString>> tuning;
    static const TableSpec& table() { return setlistItemsTable(); }
    ColumnValues values() const;
};

}  // namespace quillo::app
