/*
 * Describes the three song library tables, converts between their rows and SQLite values, and
 * checks what an insert or update would write. The column order of each TableSpec must agree with
 * the positional indices its row's read() uses on a SELECT built from columnList(). It must also
 * agree with the SQL names its companion's values() emits. A companion's present fields become
 * ColumnValues, which checkColumnValues tests against the TableSpec; absent fields never reach the
 * SQL. Date-times cross in both directions as whole seconds through the same pair of converters.
 */
#include "features/song_library/infrastructure/song_library_rows.h"

#include <limits>

namespace quillo::app {

std::int64_t songLibrarySecondsFromDateTime(const QDateTime& value)
{
    // Integer division truncates toward zero, so before the epoch the result rounds up: -1500 ms
    // becomes -1 s, not -2.
    return value.toMSecsSinceEpoch() / 1000;  // the sub-second part is dropped
}

std::optional<QDateTime> songLibraryDateTimeFromSeconds(std::int64_t seconds)
{
    // Beyond this the milliseconds do not fit 64 bits: only a damaged file holds such a time.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    // kLimit is INT64_MAX / 1000, so the multiplication below cannot overflow for any value let
    // through; the check is symmetric, so the most negative inputs are refused too.
    if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}

namespace {

TableSpec makeTable(const char* name, std::vector<ColumnSpec> columns)
{
    return TableSpec{name, std::move(columns)};
}

// Shared first column of every table. It is not required on insert, and checkColumnValues starts
// its known-column search after the first column, so an id supplied by a caller is reported as
// unknown.
const ColumnSpec kId{"id", "id", "INTEGER", true, "PRIMARY KEY AUTOINCREMENT", false};

template <typename T>
QString describe(const T& value)
{
    // QString passes through unchanged, QDateTime prints as ISO with milliseconds, and numbers go
    // through QString::number; the optional overload prints an empty value as null.
    if constexpr (std::is_same_v<T, QString>) return value;
    else if constexpr (std::is_same_v<T, QDateTime>) return value.toString(Qt::ISODateWithMs);
    else return QString::number(value);
}

template <typename T>
QString describe(const std::optional<T>& value)
{
    return value ? describe(*value) : QStringLiteral("null");
}

QString describeFields(const char* className, const std::vector<std::pair<const char*, QString>>& fields)
{
    QStringList parts;
    for (const auto& [name, text] : fields) parts << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
    return QStringLiteral("%1(%2)").arg(QLatin1String(className), parts.join(QStringLiteral(", ")));
}

std::optional<QString> optionalText(const SqliteStatement& row, int column)
{
    // Tested first, so a NULL column becomes nullopt rather than an empty string or 0.0.
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

std::optional<double> optionalReal(const SqliteStatement& row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<double>(row.real(column));
}

SqlValue toSql(const QString& value) { return value; }
SqlValue toSql(std::int64_t value) { return value; }
SqlValue toSql(double value) { return value; }
// Uses the same truncation as songLibrarySecondsFromDateTime, so a row read back has lost its
// milliseconds.
SqlValue toSql(const QDateTime& value) { return songLibrarySecondsFromDateTime(value); }
template <typename T>
SqlValue toSql(const std::optional<T>& value)
{
    return value ? toSql(*value) : SqlValue{};
}

template <typename T>
void add(ColumnValues& out, const char* column, const Column<T>& field)
{
    // An absent field adds nothing, so that column is left out of the statement entirely; a
    // present optional holding nullopt still adds an entry, carrying an empty SqlValue.
    if (field.present()) out.emplace_back(column, toSql(field.value()));
}

}  // namespace

QString TableSpec::createSql() const
{
    QStringList parts;
    for (const ColumnSpec& column : columns) {
        QString part = QStringLiteral("\"%1\" %2 %3").arg(QLatin1String(column.sqlName), QLatin1String(column.sqlType),
                                                         column.notNull ? QStringLiteral("NOT NULL") : QStringLiteral("NULL"));
        // constraint is "" when there is none, so testing its first character skips it; for
        // file_hash the part becomes "file_hash" TEXT NOT NULL UNIQUE.
        if (*column.constraint) part += QLatin1Char(' ') + QLatin1String(column.constraint);
        parts << part;
    }
    // IF NOT EXISTS leaves an existing table untouched, even one whose columns differ from this
    // description.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)").arg(QLatin1String(sqlName), parts.join(QStringLiteral(", ")));
}

QString TableSpec::columnList() const
{
    QStringList names;
    for (const ColumnSpec& column : columns) names << QStringLiteral("\"%1\"").arg(QLatin1String(column.sqlName));
    return names.join(QStringLiteral(", "));
}

const TableSpec& libraryTracksTable()
{
    // This column order fixes the indices LibraryTrackRow::read uses, so adding or reordering a
    // column means changing read() too.
    static const TableSpec table = makeTable("library_tracks", {
        kId,
        {"title", "title", "TEXT", true, "", true},
        {"artist", "artist", "TEXT", false, "", false},
        {"local_file_path", "localFilePath", "TEXT", true, "", true},
        {"file_hash", "fileHash", "TEXT", true, "UNIQUE", true},
        {"duration_seconds", "durationSeconds", "REAL", false, "", false},
        {"format", "format", "TEXT", true, "", true},
        {"added_at", "addedAt", "INTEGER", true, "", true},
    });
    return table;
}

const TableSpec& showsTable()
{
    static const TableSpec table = makeTable("shows", {
        kId,
        {"name", "name", "TEXT", true, "", true},
        {"created_at", "createdAt", "INTEGER", true, "", true},
        {"scheduled_at", "scheduledAt", "INTEGER", false, "", false},
    });
    return table;
}

const TableSpec& setlistItemsTable()
{
    // SQLite enforces REFERENCES only when foreign keys are switched on for the connection.
    static const TableSpec table = makeTable("setlist_items", {
        kId,
        {"show_id", "showId", "INTEGER", true, "REFERENCES shows (id)", true},
        {"track_id", "trackId", "INTEGER", true, "REFERENCES library_tracks (id)", true},
        {"position", "position", "INTEGER", true, "", true},
        {"preset_id", "presetId", "TEXT", false, "", false},
        {"bpm", "bpm", "REAL", false, "", false},
        {"musical_key", "musicalKey", "TEXT", false, "", false},
        {"tuning", "tuning", "TEXT", false, "", false},
    });
    return table;
}

SongLibraryInvalidDataError::SongLibraryInvalidDataError(QStringList problems)
    : std::runtime_error(("Dados inválidos: " + problems.join(QStringLiteral("; "))).toStdString()),
      m_problems(std::move(problems))
{
}

// Collects every problem and throws once, so the error names all failing fields together. Absence
// counts only on insert and only for requiredOnInsert columns, so an update may write any subset.
void checkColumnValues(const TableSpec& table, const ColumnValues& values, bool isInsert)
{
    QStringList problems;
    for (const ColumnSpec& column : table.columns) {
        // Linear lookup by SQL name; if a name appears twice in values, only its first entry is
        // type-checked here.
        const auto it = std::find_if(values.begin(), values.end(),
                                     [&](const auto& entry) { return qstrcmp(entry.first, column.sqlName) == 0; });
        const QString field = QLatin1String(column.fieldName);
        if (it == values.end()) {
            if (isInsert && column.requiredOnInsert) problems << field + QStringLiteral(": required but not present");
            continue;
        }
        const SqlValue& value = it->second;
        const QString type = QLatin1String(column.sqlType);
        bool fits = true;
        // An empty value fits only nullable columns; INTEGER needs an int64; REAL takes anything
        // but text, so 120 as an int64 fits bpm; TEXT needs a QString. A double given for position
        // is therefore rejected.
        if (std::holds_alternative<std::monostate>(value)) fits = !column.notNull;
        else if (type == QLatin1String("INTEGER")) fits = std::holds_alternative<std::int64_t>(value);
        else if (type == QLatin1String("REAL")) fits = !std::holds_alternative<QString>(value);
        else fits = std::holds_alternative<QString>(value);
        if (!fits) problems << field + QStringLiteral(": value not accepted");
    }
    for (const auto& [name, value] : values) {
        const bool known = std::any_of(table.columns.begin() + 1, table.columns.end(),
                                       [&](const ColumnSpec& column) { return qstrcmp(column.sqlName, name) == 0; });
        if (!known) problems << QLatin1String(name) + QStringLiteral(": unknown column");
    }
    if (!problems.isEmpty()) throw SongLibraryInvalidDataError(problems);
}

LibraryTrackRow LibraryTrackRow::read(const SqliteStatement& row)
{
    // Indices follow columnList() order. A required time that is out of range reads as an invalid
    // QDateTime instead of failing the whole select.
    return {row.integer(0), row.text(1), optionalText(row, 2), row.text(3), row.text(4),
            optionalReal(row, 5), row.text(6), songLibraryDateTimeFromSeconds(row.integer(7)).value_or(QDateTime())};
}

ShowRow ShowRow::read(const SqliteStatement& row)
{
    // scheduled_at becomes nullopt both when it is NULL and when its seconds are out of range.
    return {row.integer(0), row.text(1), songLibraryDateTimeFromSeconds(row.integer(2)).value_or(QDateTime()),
            row.isNull(3) ? std::nullopt : songLibraryDateTimeFromSeconds(row.integer(3))};
}

SetlistItemRow SetlistItemRow::read(const SqliteStatement& row)
{
    return {row.integer(0), row.integer(1), row.integer(2), row.integer(3),
            optionalText(row, 4), optionalReal(row, 5), optionalText(row, 6), optionalText(row, 7)};
}

QString LibraryTrackRow::toString() const
{
    return describeFields("LibraryTrackRow", {{"id", describe(id)}, {"title", title}, {"artist", describe(artist)},
        {"localFilePath", localFilePath}, {"fileHash", fileHash}, {"durationSeconds", describe(durationSeconds)},
        {"format", format}, {"addedAt", describe(addedAt)}});
}

QString ShowRow::toString() const
{
    return describeFields("ShowRow", {{"id", describe(id)}, {"name", name}, {"createdAt", describe(createdAt)},
        {"scheduledAt", describe(scheduledAt)}});
}

QString SetlistItemRow::toString() const
{
    return describeFields("SetlistItemRow", {{"id", describe(id)}, {"showId", describe(showId)},
        {"trackId", describe(trackId)}, {"position", describe(position)}, {"presetId", describe(presetId)},
        {"bpm", describe(bpm)}, {"musicalKey", describe(musicalKey)}, {"tuning", describe(tuning)}});
}

ColumnValues LibraryTracksCompanion::values() const
{
    // These names must match the TableSpec's sqlName exactly; a misspelling shows up as an unknown
    // column in checkColumnValues.
    ColumnValues out;
    add(out, "title", title);
    add(out, "artist", artist);
    add(out, "local_file_path", localFilePath);
    add(out, "file_hash", fileHash);
    add(out, "duration_seconds", durationSeconds);
    add(out, "format", format);
    add(out, "added_at", addedAt);
    return out;
}

ColumnValues ShowsCompanion::values() const
{
    ColumnValues out;
    add(out, "name", name);
    add(out, "created_at", createdAt);
    add(out, "scheduled_at", scheduledAt);
    return out;
}

ColumnValues SetlistItemsCompanion::values() const
{
    ColumnValues out;
    add(out, "show_id", showId);
    add(out, "track_id", trackId);
    add(out, "position", position);
    add(out, "preset_id", presetId);
    add(out, "bpm", bpm);
    add(out, "musical_key", musicalKey);
    add(out, "tuning", tuning);
    return out;
}

}  // namespace quillo::app
