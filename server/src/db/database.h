#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessavane::server {

// A failure of SQLite itself (disk full, corrupt file). Never caused by client input: every
// value travels as a bound parameter, so it ends the request as an internal error.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement; values are only ever bound, never spliced into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::uint8_t> bytes);
    Statement& bind_null(int index);
    // Binds the values to the parameters 1, 2, ... in the order given.
    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Runs to the next row: true when a row is ready, false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::int64_t column_int(int index) const;
    std::string column_text(int index) const;
    std::vector<std::uint8_t> column_blob(int index) const;
    bool column_is_null(int index) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The open database file. Callers get the connection only through `read` and `transaction`,
// which hold the one lock, so statements never interleave across threads.
class Database {
public:
    class Connection {
    public:
        explicit Connection(sqlite3* db) : db_(db) {}
        Statement prepare(std::string_view sql) { return Statement(db_, sql); }
        void execute(std::string_view sql);
        std::int64_t changes() const { return sqlite3_changes64(db_); }
        std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

    private:
        sqlite3* db_;
    };

    // Opens (creating when missing) the file in WAL mode with full sync and foreign keys on.
    static std::unique_ptr<Database> open(const std::filesystem::path& path, std::string& error);
    ~Database();

    template <class Work>
    auto read(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(connection_);
    }

    // Runs `work` inside BEGIN IMMEDIATE ... COMMIT. It commits whatever `work` returns, so
    // work checks first and writes last; an exception rolls everything back.
    template <class Work>
    auto transaction(Work&& work) {
        std::lock_guard lock(mutex_);
        connection_.execute("BEGIN IMMEDIATE");
        try {
            auto result = work(connection_);
            connection_.execute("COMMIT");
            return result;
        } catch (...) {
            try {
                connection_.execute("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
    }

private:
    explicit Database(sqlite3* db) : db_(db), connection_(db) {}

    sqlite3* db_;
    Connection connection_;
    std::mutex mutex_;
};

}  // namespace tessavane::server
