/*
 * A thin layer over SQLite. Statement owns one prepared statement and throws DatabaseError,
 * carrying SQLite's message, on any failed prepare, bind or step. Connection prepares statements
 * and runs raw SQL on the one handle. Database::open configures the file and keeps that single
 * connection behind the mutex used by read and transaction. Statements are finalized in their
 * destructors, and the handle is closed when Database is destroyed.
 */
#include "db/database.h"

namespace tessavane::server {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    // Reads the handle's most recent error message, so it must be called right after the call that
    // failed.
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The size is passed explicitly, so the SQL text need not end in a NUL.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        fail(db_, "prepare");
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end as soon as bind returns.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> bytes) {
    // A zero-length blob still binds as a blob, not as NULL.
    static const std::uint8_t empty = 0;
    const void* data = bytes.empty() ? &empty : bytes.data();
    if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other result code throws, including SQLITE_BUSY once the busy timeout runs out.
    fail(db_, "step");
}

void Statement::run() {
    // Any rows the statement yields are stepped past and discarded.
    while (step()) {
    }
}

std::int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    // Using the byte count keeps text with embedded NULs whole. A NULL column comes back as an
    // empty string.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))) : std::string();
}

std::vector<std::uint8_t> Statement::column_blob(int index) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    // A NULL column and a zero-length blob both give an empty vector.
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

void Database::Connection::execute(std::string_view sql) {
    char* message = nullptr;
    // The copy into std::string supplies the terminating NUL that sqlite3_exec needs. The error
    // message is SQLite-allocated, so it is freed after being copied.
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw DatabaseError("execute: " + text);
    }
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, std::string& error) {
    sqlite3* db = nullptr;
    // FULLMUTEX puts the handle in serialized mode, in addition to the mutex held by read and
    // transaction.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails, and that handle must still be
        // closed; closing a null handle does nothing.
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for a lock held elsewhere before a step reports busy.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<Database> database(new Database(db));
    try {
        // WAL keeps readers and the writer apart and survives a killed process; FULL sync
        // makes every answered write durable before the answer leaves.
        database->connection_.execute("PRAGMA journal_mode=WAL");
        database->connection_.execute("PRAGMA synchronous=FULL");
        database->connection_.execute("PRAGMA foreign_keys=ON");
    } catch (const DatabaseError& e) {
        error = e.what();
        // Returning here destroys `database`, and its destructor closes the handle.
        return nullptr;
    }
    return database;
}

// If statements are still unfinalized, close_v2 defers the close until they are finalized instead
// of failing.
Database::~Database() { sqlite3_close_v2(db_); }

}  // namespace tessavane::server
