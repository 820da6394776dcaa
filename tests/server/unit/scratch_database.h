#pragma once
// A database file in a folder of its own under the system's temporary folder, removed with the
// folder afterwards; the schema is left to the test, which may want an older one.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/database.h"

namespace tessavane::server {

class ScratchDatabase {
public:
    ScratchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessavane-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        std::string error;
        db_ = Database::open(folder_ / "server.db", error);
        if (!db_) throw std::runtime_error(error);
    }
    ~ScratchDatabase() {
        db_.reset();
        std::filesystem::remove_all(folder_);
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    Database& db() { return *db_; }

private:
    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
};

// A user row with placeholder credentials and keys, written as any schema version has it (the
// account store writes what only the newest has); its row id.
inline std::int64_t insert_user(Database::Connection& c, const std::string& user_id) {
    c.prepare("INSERT INTO users (user_id, password_hash, kem_public_key, dsa_public_key, asym_priv_encrypted, "
              "password_box_salt, mk_encrypted_by_password, created_at, updated_at) "
              "VALUES (?, 'hash', x'00', x'00', x'00', x'00', x'00', 0, 0)")
        .bind(1, user_id)
        .run();
    return c.last_insert_id();
}

}  // namespace tessavane::server
