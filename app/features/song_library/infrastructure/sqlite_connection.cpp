/*
 * Owning wrappers over the SQLite C API. SqliteConnection opens the file and runs scripts or
 * single-value queries. SqliteStatement compiles one statement, binds values, steps through the
 * rows and reads columns. Every failure becomes a SqliteError with an extended result code and
 * SQLite's message.
 */
#include "features/song_library/infrastructure/sqlite_connection.h"

#include <sqlite3.h>

namespace quillo::app {

namespace {

[[noreturn]] void fail(sqlite3* db, int code)
{
    // With a handle, the connection's own last error is more specific than the generic text for
    // the code.
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw SqliteError(db ? sqlite3_extended_errcode(db) : code, message ? message : "SQLite error");
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : m_db(db)
{
    // No tail pointer is kept, so only the first statement in sql is compiled and any text after
    // it is ignored.
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) fail(db, rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindAll(const std::vector<SqlValue>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite parameters are 1-based, so values[0] binds to ?1.
        const int index = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        const SqlValue& value = values[i];
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(m_stmt, index, *number);
        } else if (const auto* real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(m_stmt, index, *real);
        } else {
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is
            // destroyed at the end of this branch.
            rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail(m_db, rc);
    }
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail never returns, so no value is needed after it.
    fail(m_db, rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    // sqlite3_column_text comes before sqlite3_column_bytes so the count is that of the UTF-8
    // text; a NULL column gives a null pointer and 0 bytes, which reads as an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
}

SqliteConnection::SqliteConnection(const QString& filePath)
{
    const QByteArray path = filePath.toUtf8();
    // NOMUTEX turns off SQLite's per-connection locking, so a connection must be used by only one
    // thread at a time.
    const int rc = sqlite3_open_v2(path.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // open_v2 can return a handle even when it fails; the message and code are copied out
        // before closing, since they live in that handle.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(code, message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A second connection on the same file (a repository made without the shared
    // database) may be writing: wait for it a while rather than fail at once.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(const std::string& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(sqlite3_extended_errcode(m_db), message);
    }
}

std::int64_t SqliteConnection::queryInt(const std::string& sql)
{
    SqliteStatement statement(m_db, sql);
    // A query that yields no row returns 0, the same as a stored 0.
    return statement.step() ? statement.integer(0) : 0;
}

std::int64_t SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t SqliteConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

}  // namespace quillo::app
