// The transfer store against a real database file: what it writes lands only where it was
// meant to, even when an expiry runs between a claim and the write that follows it.

#include "transfers/transfer_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"
#include "db/migrations.h"
#include "support/clock.h"

namespace tessavane::server {
namespace {

class TransferStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessavane-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::string error;
        db_ = Database::open(folder_ / "server.db", error);
        ASSERT_TRUE(db_) << error;
        migrate(*db_);
    }
    void TearDown() override {
        db_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::int64_t add_user(const std::string& user_id) {
        return db_->transaction([&](Database::Connection& c) {
            c.prepare("INSERT INTO users (user_id, password_hash, kem_public_key, dsa_public_key, asym_priv_encrypted, "
                      "password_box_salt, mk_encrypted_by_password, created_at, updated_at) "
                      "VALUES (?, 'hash', x'00', x'00', x'00', x'00', x'00', 0, 0)")
                .bind(1, user_id)
                .run();
            return c.last_insert_id();
        });
    }
    StoredFile claim(const std::string& file_id, std::int64_t owner, const std::string& storage_name) {
        return db_->transaction(
            [&](Database::Connection& c) { return transfer_store::claim_file(c, file_id, owner, storage_name); });
    }

    std::filesystem::path folder_;
    std::unique_ptr<Database> db_;
};

TEST_F(TransferStore, AChunkForAnExpiredClaimNeverLandsInTheFileThatReusedItsRow) {
    const std::int64_t alice = add_user("alice");
    const std::int64_t mallory = add_user("mallory");
    const StoredChunk chunk{100, Bytes(32, 7), "aaaa/0001.chunk"};

    // Alice's upload claimed her file; before its chunk is written, expiry takes the row and
    // another file is claimed with the same row id.
    const StoredFile stale = claim("alices-file", alice, "aaaa");
    db_->transaction([](Database::Connection& c) { return transfer_store::take_expired_unrecorded(c, unix_now(), 10); });
    const StoredFile other = claim("mallorys-file", mallory, "bbbb");
    ASSERT_EQ(other.ref, stale.ref) << "the fixture needs SQLite to reuse the row id";

    db_->transaction([&](Database::Connection& c) {
        EXPECT_FALSE(transfer_store::add_chunk(c, stale, 0, chunk));
        EXPECT_FALSE(transfer_store::find_chunk(c, other.ref, 0).has_value());
        EXPECT_EQ(transfer_store::stored_bytes(c, mallory), 0);
        // The claim as it stands takes the chunk, once.
        EXPECT_TRUE(transfer_store::add_chunk(c, other, 0, chunk));
        EXPECT_FALSE(transfer_store::add_chunk(c, other, 0, chunk));
        return 0;
    });
}

}  // namespace
}  // namespace tessavane::server
