/*
 * Owns the song library's SQLite file, which is opened on first use, checked page by page,
 * migrated, then shared by one SongLibrarySession. begin and end bracket each unit of work,
 * starting and finishing a transaction when asked. After a kept write, end reruns every registered
 * live query whose tables were written. registerLive and close do their work as tasks on the
 * serial executor, so they take their turn after queued work. An open failure is remembered and
 * rethrown by each later begin.
 */
#include "features/song_library/infrastructure/song_library_database.h"

#include "shared/app_folders.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

#include <sqlite3.h>

namespace quillo::app {

namespace {

// The file could not be opened, created, checked or upgraded. The file is left as it was.
class SongLibraryOpenError : public SqliteError {
public:
    using SqliteError::SqliteError;
};

bool showsHasScheduledAt(SqliteConnection& connection)
{
    // Lists the columns of shows; a match on scheduled_at tells migrate the column already exists.
    SqliteStatement statement = connection.prepare("SELECT name FROM pragma_table_info('shows')");
    while (statement.step())
        if (statement.text(0) == QLatin1String("scheduled_at")) return true;
    return false;
}

// Creates the tables of a new file, or adds what version 1 lacks. A file of a
// later version is used as it is, and its version is never lowered.
void migrate(SqliteConnection& connection)
{
    const std::int64_t version = connection.queryInt("PRAGMA user_version");
    // A file already at or above this version needs no transaction at all.
    if (version >= SongLibraryDatabase::schemaVersion) return;
    // IMMEDIATE takes the write lock at once, so the table creation, the column and the version
    // number land together or not at all.
    connection.exec("BEGIN IMMEDIATE");
    try {
        // Version 0 is taken as a new file, and the three tables are created from their specs.
        if (version == 0) {
            for (const TableSpec* table : {&libraryTracksTable(), &showsTable(), &setlistItemsTable()})
                connection.exec(table->createSql().toStdString());
        }
        // Only when the column is missing: a file upgraded halfway keeps working.
        if (!showsHasScheduledAt(connection))
            connection.exec("ALTER TABLE \"shows\" ADD COLUMN \"scheduled_at\" INTEGER NULL");
        // The version is written last inside the transaction, so a failure before it leaves the
        // old number for the next attempt.
        connection.exec("PRAGMA user_version = " + std::to_string(SongLibraryDatabase::schemaVersion));
        connection.exec("COMMIT");
    } catch (...) {
        try {
            // A failed rollback is swallowed so that the original error is what propagates.
            connection.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// Reads every page once, so a damaged or foreign file is refused before anything writes to it.
void checkReadable(SqliteConnection& connection)
{
    SqliteStatement statement = connection.prepare("PRAGMA quick_check");
    // An empty answer is treated as corruption, like any answer other than ok.
    if (!statement.step()) throw SqliteError(SQLITE_CORRUPT, "quick_check gave no answer");
    const QString answer = statement.text(0);
    if (answer != QLatin1String("ok")) throw SqliteError(SQLITE_CORRUPT, answer.toStdString());
}

}  // namespace

struct SongLibraryDatabase::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    mutable std::mutex pathMutex;
    QString path;
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<SongLibrarySession> session;
    std::exception_ptr openError;
    bool closed = false;
    std::vector<std::weak_ptr<LiveQuery>> live;
    SerialExecutor executor;  // last: drains its queue while everything above still exists

    void open()
    {
        QString filePath = options.filePath;
        // Without a configured path, the file lives in the application support folder.
        if (filePath.isEmpty()) filePath = QDir(AppFolders::applicationSupport()).filePath(QLatin1String(kFileName));
        {
            std::lock_guard lock(pathMutex);
            // filePath() reads it under the same mutex.
            path = filePath;
        }
        try {
            // The parent folder is created first; the connection, check and migration follow.
            // connection is set only when all of them succeeded, so a failed open leaves it empty.
            QDir().mkpath(QFileInfo(filePath).absolutePath());
            auto opened = std::make_unique<SqliteConnection>(filePath);
            checkReadable(*opened);
            migrate(*opened);
            connection = std::move(opened);
            session.reset(new SongLibrarySession(*connection, options.afterStatement));
        } catch (const std::exception& e) {
            // SQLite errors keep their code; anything else is reported as SQLITE_CANTOPEN.
            const int code = dynamic_cast<const SqliteError*>(&e) ? static_cast<const SqliteError&>(e).code() : SQLITE_CANTOPEN;
            openError = std::make_exception_ptr(SongLibraryOpenError(
                code, "Não foi possível abrir a biblioteca de músicas " + filePath.toStdString() + ": " + e.what()));
        }
    }

    void notifyWritten()
    {
        std::set<std::string> written;
        // Swapping empties the session's set, so the tables gathered by this unit are handled
        // once.
        written.swap(session->m_written);
        if (written.empty()) return;
        std::erase_if(live, [](const std::weak_ptr<LiveQuery>& query) { return query.expired(); });
        for (const auto& weak : live) {
            auto query = weak.lock();
            if (!query) continue;
            const bool reads = std::any_of(query->tables.begin(), query->tables.end(),
                                           [&](const std::string& table) { return written.count(table) > 0; });
            // Example: a write to shows reruns a query on {shows} but not one on {library_tracks}.
            if (reads) query->rerun(*session);
        }
        session->m_written.clear();  // the reruns only read
    }
};

SongLibraryDatabase::SongLibraryDatabase() : SongLibraryDatabase(Options{}) {}

SongLibraryDatabase::SongLibraryDatabase(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

SongLibraryDatabase::~SongLibraryDatabase()
{
    close();
}

SerialExecutor& SongLibraryDatabase::executor()
{
    return m_impl->executor;
}

QString SongLibraryDatabase::filePath() const
{
    std::lock_guard lock(m_impl->pathMutex);
    return m_impl->path;
}

SongLibrarySession& SongLibraryDatabase::begin(Impl* impl, bool inTransaction)
{
    // A closed database refuses all work. Otherwise the first call opens the file, and once the
    // open has failed every call rethrows the same error without retrying.
    if (impl->closed) throw std::runtime_error("A biblioteca de músicas foi fechada");
    if (!impl->connection && !impl->openError) impl->open();
    if (impl->openError) std::rethrow_exception(impl->openError);
    // Each unit starts with no written tables, so only its own writes are reported.
    impl->session->m_written.clear();
    if (inTransaction) impl->connection->exec("BEGIN IMMEDIATE");
    return *impl->session;
}

void SongLibraryDatabase::end(Impl* impl, bool inTransaction, bool succeeded)
{
    if (inTransaction) {
        if (succeeded) {
            impl->connection->exec("COMMIT");  // a failure here comes back with succeeded = false
        } else {
            try {
                impl->connection->exec("ROLLBACK");
            } catch (...) {
            }
            impl->session->m_written.clear();  // nothing was kept: nobody is told
            return;
        }
    }
    // Outside a transaction every statement that ran has committed, even when a later one failed.
    impl->notifyWritten();
}

void SongLibraryDatabase::registerLive(std::shared_ptr<LiveQuery> query)
{
    Impl* impl = m_impl.get();
    std::weak_ptr<LiveQuery> weak = query;
    // query is held strongly only until the task starts. If nothing else holds it by then, lock
    // fails and it is never registered.
    executor().submit<void>(std::function<void()>([impl, weak, query]() mutable {
        query.reset();  // the worker keeps only a weak hold
        auto held = weak.lock();
        if (!held) return;
        try {
            begin(impl, false);
        } catch (...) {
            held->fail(std::current_exception());  // the open error is the list's delivery
            return;
        }
        // Added only after a successful begin, then run once for its first delivery.
        impl->live.push_back(weak);
        held->rerun(*impl->session);
    }));
}

void SongLibraryDatabase::close()
{
    Impl* impl = m_impl.get();
    // Queued like other work, so tasks submitted earlier still run on the open connection, and
    // later begin calls throw.
    executor().submit<void>(std::function<void()>([impl] {
        impl->live.clear();
        impl->session.reset();
        impl->connection.reset();
        impl->closed = true;
    }));
}

std::int64_t SongLibrarySession::insert(const TableSpec& table, const ColumnValues& values)
{
    checkColumnValues(table, values, true);
    QStringList names;
    QStringList marks;
    std::vector<SqlValue> args;
    for (const auto& [name, value] : values) {
        names << QStringLiteral("\"%1\"").arg(QLatin1String(name));
        marks << QStringLiteral("?");
        args.push_back(value);
    }
    const QString sql = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                            .arg(QLatin1String(table.sqlName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    SqliteStatement statement = m_connection->prepare(sql.toStdString());
    statement.bindAll(args);
    statement.run();
    const std::int64_t id = m_connection->lastInsertRowId();
    // wrote marks the table for the live-query reruns at end; finished hands the SQL text to the
    // afterStatement hook, if there is one.
    wrote(table);
    finished(sql);
    return id;
}

QString SongLibrarySession::selectSqlFor(const TableSpec& table, const SqlFilter& filter, const QString& orderBy)
{
    QString sql = QStringLiteral("SELECT %1 FROM \"%2\"").arg(table.columnList(), QLatin1String(table.sqlName));
    if (!filter.where.isEmpty()) sql += QStringLiteral(" WHERE ") + filter.where;
    // orderBy is pasted as is, not bound; only filter.args are bound.
    if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
    return sql;
}

SqliteStatement SongLibrarySession::prepareSelect(const TableSpec& table, const SqlFilter& filter, const QString& orderBy)
{
    SqliteStatement statement = m_connection->prepare(selectSqlFor(table, filter, orderBy).toStdString());
    statement.bindAll(filter.args);
    return statement;
}

std::int64_t SongLibrarySession::update(const TableSpec& table, const SqlFilter& filter, const ColumnValues& values)
{
    checkColumnValues(table, values, false);
    // With no columns to set, it returns 0 without running a statement or marking the table
    // written.
    if (values.empty()) return 0;
    QStringList sets;
    std::vector<SqlValue> args;
    for (const auto& [name, value] : values) {
        sets << QStringLiteral("\"%1\" = ?").arg(QLatin1String(name));
        args.push_back(value);
    }
    QString sql = QStringLiteral("UPDATE \"%1\" SET %2").arg(QLatin1String(table.sqlName), sets.join(QStringLiteral(", ")));
    if (!filter.where.isEmpty()) sql += QStringLiteral(" WHERE ") + filter.where;
    // SET placeholders come before WHERE ones, so the filter's arguments are appended after the
    // values: setting one column by id binds the value, then the id.
    args.insert(args.end(), filter.args.begin(), filter.args.end());
    SqliteStatement statement = m_connection->prepare(sql.toStdString());
    statement.bindAll(args);
    statement.run();
    const std::int64_t changed = m_connection->changes();
    wrote(table);
    finished(sql);
    return changed;
}

std::int64_t SongLibrarySession::remove(const TableSpec& table, const SqlFilter& filter)
{
    // An empty filter deletes every row of the table.
    QString sql = QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table.sqlName));
    if (!filter.where.isEmpty()) sql += QStringLiteral(" WHERE ") + filter.where;
    SqliteStatement statement = m_connection->prepare(sql.toStdString());
    statement.bindAll(filter.args);
    statement.run();
    const std::int64_t removed = m_connection->changes();
    wrote(table);
    finished(sql);
    return removed;
}

void SongLibrarySession::finished(const QString& sql)
{
    if (m_afterStatement) m_afterStatement(sql.toStdString());
}

}  // namespace quillo::app
