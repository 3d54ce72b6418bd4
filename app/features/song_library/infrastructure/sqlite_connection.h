#pragma once
// A thin owner of one SQLite connection and its prepared statements. Values
// always go in through bind(); SQL text never carries a value.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::app {

// A value of one column: NULL, INTEGER, REAL or TEXT.
using SqlValue = std::variant<std::monostate, std::int64_t, double, QString>;

// A failure reported by SQLite, with its extended result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }
private:
    int m_code;
};

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    // Binds values to ?1, ?2, … in order.
    void bindAll(const std::vector<SqlValue>& values);
    // True while a row is ready; false when done. Throws on failure.
    bool step();
    // Runs to the end, discarding rows.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteConnection {
public:
    // Opens (or creates) the file. Throws SqliteError when it cannot.
    explicit SqliteConnection(const QString& filePath);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const std::string& sql);
    SqliteStatement prepare(const std::string& sql) { return SqliteStatement(m_db, sql); }
    // The first column of the first row as an integer (0 when no row).
    std::int64_t queryInt(const std::string& sql);
    std::int64_t lastInsertRowId() const;
    std::int64_t changes() const;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace quillo::app
