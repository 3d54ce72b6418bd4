#pragma once
// The song library file <application support>/quillo_music.sqlite and the one
// way to reach it. Every statement runs on the database's own worker thread,
// one job at a time in the order given; results come back as futures, and
// live lists deliver on the UI thread. The file is opened (and created or
// upgraded) lazily, before the first job runs; when that fails, every job of
// this object fails with the same error and the file is left as it was.
#include "features/song_library/infrastructure/live_value.h"
#include "features/song_library/infrastructure/song_library_rows.h"
#include "shared/serial_executor.h"

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace quillo::app {

// A WHERE clause written by the code, with every value bound to its ?.
struct SqlFilter {
    QString where;
    std::vector<SqlValue> args;
};

// Raised by selectSingle when the filter matches no row or several.
class SongLibraryRowCountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The statements of one job, on the worker thread only.
class SongLibrarySession {
public:
    std::int64_t insert(const TableSpec& table, const ColumnValues& values);
    template <typename Companion>
    std::int64_t insert(const Companion& row) { return insert(Companion::table(), row.values()); }

    template <typename Row>
    std::vector<Row> select(const SqlFilter& filter = {}, const QString& orderBy = {})
    {
        std::vector<Row> rows;
        SqliteStatement statement = prepareSelect(Row::table(), filter, orderBy);
        while (statement.step()) rows.push_back(Row::read(statement));
        finished(selectSqlFor(Row::table(), filter, orderBy));
        return rows;
    }
    template <typename Row>
    Row selectSingle(const SqlFilter& filter)
    {
        auto rows = select<Row>(filter);
        if (rows.size() != 1)
            throw SongLibraryRowCountError("Esperada uma linha em " + std::string(Row::table().sqlName) + ", encontradas "
                                           + std::to_string(rows.size()));
        return rows.front();
    }
    template <typename Row>
    std::optional<Row> selectOptional(const SqlFilter& filter)
    {
        auto rows = select<Row>(filter);
        if (rows.size() > 1)
            throw SongLibraryRowCountError("Esperada no máximo uma linha em " + std::string(Row::table().sqlName));
        return rows.empty() ? std::nullopt : std::optional<Row>(rows.front());
    }

    std::int64_t update(const TableSpec& table, const SqlFilter& filter, const ColumnValues& values);
    template <typename Companion>
    std::int64_t update(const SqlFilter& filter, const Companion& row) { return update(Companion::table(), filter, row.values()); }
    std::int64_t remove(const TableSpec& table, const SqlFilter& filter);

    // Plain SQL with bound values, for what the table descriptions do not cover.
    SqliteConnection& connection() { return *m_connection; }

private:
    friend class SongLibraryDatabase;
    SongLibrarySession(SqliteConnection& connection, std::function<void(const std::string&)> afterStatement)
        : m_connection(&connection), m_afterStatement(std::move(afterStatement)) {}
    static QString selectSqlFor(const TableSpec& table, const SqlFilter& filter, const QString& orderBy);
    SqliteStatement prepareSelect(const TableSpec& table, const SqlFilter& filter, const QString& orderBy);
    void finished(const QString& sql);
    void wrote(const TableSpec& table) { m_written.insert(table.sqlName); }

    SqliteConnection* m_connection;
    std::function<void(const std::string&)> m_afterStatement;
    std::set<std::string> m_written;  // tables written by the current job
};

class SongLibraryDatabase {
public:
    static constexpr int schemaVersion = 2;
    static constexpr const char* kFileName = "quillo_music.sqlite";

    struct Options {
        // Empty: <application support>/quillo_music.sqlite, looked up at the first statement.
        QString filePath;
        // Called on the worker after every statement with its SQL (fault tests stop the process there).
        std::function<void(const std::string&)> afterStatement;
    };

    SongLibraryDatabase();
    explicit SongLibraryDatabase(Options options);
    // Closes, after the jobs already given have run.
    ~SongLibraryDatabase();
    SongLibraryDatabase(const SongLibraryDatabase&) = delete;
    SongLibraryDatabase& operator=(const SongLibraryDatabase&) = delete;

    const TableSpec& libraryTracks() const { return libraryTracksTable(); }
    const TableSpec& shows() const { return showsTable(); }
    const TableSpec& setlistItems() const { return setlistItemsTable(); }

    // One job; each statement in it commits on its own.
    template <typename R>
    QFuture<R> run(std::function<R(SongLibrarySession&)> job)
    {
        return submit<R>(std::move(job), false);
    }
    // One job inside BEGIN … COMMIT; any failure rolls every statement back.
    template <typename R>
    QFuture<R> transaction(std::function<R(SongLibrarySession&)> job)
    {
        return submit<R>(std::move(job), true);
    }

    // The result of `query` now, then again after each committed write through
    // this object to one of `tables`.
    template <typename T>
    LiveValue<T> watch(std::vector<std::string> tables, std::function<T(SongLibrarySession&)> query)
    {
        LiveValue<T> live;
        auto post = live.poster();
        auto core = std::make_shared<LiveQuery>();
        core->tables = std::move(tables);
        core->rerun = [query = std::move(query), post](SongLibrarySession& session) {
            try {
                post(query(session), nullptr);
            } catch (...) {
                post(std::nullopt, std::current_exception());
            }
        };
        core->fail = [post](std::exception_ptr error) { post(std::nullopt, error); };
        live.keepAlive(core);
        registerLive(core);
        return live;
    }

    // Ends the live lists and closes the file; later jobs fail.
    void close();

    // The path of the file (empty until the first statement looked it up).
    QString filePath() const;

private:
    struct LiveQuery {
        std::vector<std::string> tables;
        std::function<void(SongLibrarySession&)> rerun;
        std::function<void(std::exception_ptr)> fail;
    };
    struct Impl;

    template <typename R>
    QFuture<R> submit(std::function<R(SongLibrarySession&)> job, bool inTransaction)
    {
        Impl* impl = m_impl.get();
        return executor().submit<R>(std::function<R()>([impl, job = std::move(job), inTransaction]() -> R {
            SongLibrarySession& session = begin(impl, inTransaction);
            try {
                if constexpr (std::is_void_v<R>) {
                    job(session);
                    end(impl, inTransaction, true);
                } else {
                    R result = job(session);
                    end(impl, inTransaction, true);
                    return result;
                }
            } catch (...) {
                end(impl, inTransaction, false);
                throw;
            }
        }));
    }

    static SongLibrarySession& begin(Impl* impl, bool inTransaction);
    static void end(Impl* impl, bool inTransaction, bool succeeded);
    void registerLive(std::shared_ptr<LiveQuery> query);
    SerialExecutor& executor();

    std::unique_ptr<Impl> m_impl;
};

}  // namespace quillo::app
