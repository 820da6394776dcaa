// The transfer store against a real database file: what it writes lands only where it was
// meant to, even when an expiry runs between a claim and the write that follows it, and what
// each owner is charged follows the chunks as they come and go.

#include "transfers/transfer_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"
#include "db/migrations.h"
#include "scratch_database.h"
#include "support/clock.h"
#include "transfers/upload_limits.h"

namespace tessavane::server {
namespace {

class TransferStore : public ::testing::Test {
protected:
    void SetUp() override { migrate(*db_); }

    std::int64_t add_user(const std::string& user_id) {
        return db_->transaction([&](Database::Connection& c) { return insert_user(c, user_id); });
    }
    StoredFile claim(const std::string& file_id, std::int64_t owner, const std::string& storage_name) {
        return db_->transaction(
            [&](Database::Connection& c) { return transfer_store::claim_file(c, file_id, owner, storage_name); });
    }

    bool add(const StoredFile& file, std::int64_t index, std::int64_t size) {
        const StoredChunk chunk{size, Bytes(32, static_cast<std::uint8_t>(index)),
                                file.storage_name + "/" + std::to_string(index) + ".chunk"};
        return db_->transaction([&](Database::Connection& c) { return transfer_store::add_chunk(c, file, index, chunk); });
    }
    OwnerCharge charge(std::int64_t owner) {
        return db_->read([&](Database::Connection& c) { return transfer_store::charge_of(c, owner); });
    }

    ScratchDatabase scratch_;
    Database* db_ = &scratch_.db();
};

constexpr std::int64_t kUnit = 64 * 1024;

TEST_F(TransferStore, AChunkIsChargedItsSizeRoundedUpToTheUnit) {
    const std::int64_t alice = add_user("alice");
    const StoredFile file = claim("file", alice, "ffff");
    struct Case {
        std::int64_t size;
        std::int64_t charged;
    };
    const Case cases[] = {
        {1, kUnit},         {29, kUnit},         {kUnit - 1, kUnit},           {kUnit, kUnit},
        {kUnit + 1, 2 * kUnit}, {kPlainChunkSize + kChunkOverhead, 81 * kUnit},
    };
    std::int64_t index = 0;
    for (const auto& c : cases) {
        const std::int64_t before = charge(alice).all_bytes;
        ASSERT_TRUE(add(file, index++, c.size)) << c.size;
        EXPECT_EQ(charge(alice).all_bytes - before, c.charged) << c.size;
        EXPECT_EQ(charge(alice).unrecorded_bytes, charge(alice).all_bytes) << c.size;
    }
}

TEST_F(TransferStore, ChargesFollowChunksAsTheyComeAndGo) {
    const std::int64_t alice = add_user("alice");
    const std::int64_t bob = add_user("bob");
    const StoredFile sent = claim("sent", alice, "aaaa");
    ASSERT_TRUE(add(sent, 0, 29));
    EXPECT_FALSE(add(sent, 0, 29)) << "the same index again";
    ASSERT_TRUE(add(sent, 1, kUnit + 1));
    ASSERT_TRUE(add(sent, 5, 100));
    EXPECT_EQ(charge(alice).all_bytes, 4 * kUnit) << "an index sent twice is charged once";

    // Recording takes the chunks past the count away and keeps the rest charged, but no longer
    // as unrecorded.
    db_->transaction([&](Database::Connection& c) {
        EXPECT_EQ(transfer_store::take_chunks_from(c, sent.ref, 2).size(), 1u);
        TransferRecord record;
        record.sender_ref = alice;
        record.receiver_ref = bob;
        transfer_store::add_transfer(c, sent.ref, record);
        return 0;
    });
    EXPECT_EQ(charge(alice).all_bytes, 3 * kUnit);
    EXPECT_EQ(charge(alice).unrecorded_bytes, 0);

    // An abandoned file's chunks give their whole charge back when they expire; the recorded
    // ones stay charged.
    const StoredFile abandoned = claim("abandoned", alice, "bbbb");
    ASSERT_TRUE(add(abandoned, 0, 29));
    ASSERT_TRUE(add(abandoned, 1, 29));
    EXPECT_EQ(charge(alice).all_bytes, 5 * kUnit);
    EXPECT_EQ(charge(alice).unrecorded_bytes, 2 * kUnit);
    db_->transaction([](Database::Connection& c) { return transfer_store::take_expired_unrecorded(c, unix_now(), 10); });
    EXPECT_EQ(charge(alice).all_bytes, 3 * kUnit);
    EXPECT_EQ(charge(alice).unrecorded_bytes, 0);
    EXPECT_EQ(charge(bob).all_bytes, 0) << "the receiver is charged nothing";
}

// A database that an older server filled gets its charges from the chunks it holds.
TEST(ChargeMigration, FillsTheChargesOfAnExistingDatabase) {
    ScratchDatabase scratch;
    Database* db = &scratch.db();
    migrate(*db, 6);
    db->transaction([](Database::Connection& c) {
        c.execute(R"sql(
INSERT INTO users (id, user_id, password_hash, kem_public_key, dsa_public_key, asym_priv_encrypted,
                   password_box_salt, mk_encrypted_by_password, created_at, updated_at)
    VALUES (1, 'alice', 'h', x'00', x'00', x'00', x'00', x'00', 0, 0),
           (2, 'bob', 'h', x'00', x'00', x'00', x'00', x'00', 0, 0);
INSERT INTO files (id, file_id, owner_ref, storage_name, created_at, touched_at, recorded)
    VALUES (1, 'recorded', 1, 'aaaa', 0, 0, 1), (2, 'open', 1, 'bbbb', 0, 0, 0), (3, 'bobs', 2, 'cccc', 0, 0, 0);
INSERT INTO chunks (file_ref, chunk_index, size, digest, blob_name)
    VALUES (1, 0, 29, x'00', 'aaaa/0'), (1, 1, 65537, x'00', 'aaaa/1'), (2, 0, 65536, x'00', 'bbbb/0'),
           (3, 0, 28, x'00', 'cccc/0');
)sql");
        return 0;
    });
    migrate(*db);
    const auto alice = db->read([](Database::Connection& c) { return transfer_store::charge_of(c, 1); });
    EXPECT_EQ(alice.all_bytes, 4 * kUnit);
    EXPECT_EQ(alice.unrecorded_bytes, kUnit);
    const auto bob = db->read([](Database::Connection& c) { return transfer_store::charge_of(c, 2); });
    EXPECT_EQ(bob.all_bytes, kUnit);
    EXPECT_EQ(bob.unrecorded_bytes, kUnit);
    // Removing a chunk stored before gives back what the migration charged for it.
    db->transaction([](Database::Connection& c) { return transfer_store::take_chunks_from(c, 2, 0); });
    EXPECT_EQ(db->read([](Database::Connection& c) { return transfer_store::charge_of(c, 1); }).unrecorded_bytes, 0);
}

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
        EXPECT_EQ(transfer_store::charge_of(c, mallory).all_bytes, 0);
        // The claim as it stands takes the chunk, once.
        EXPECT_TRUE(transfer_store::add_chunk(c, other, 0, chunk));
        EXPECT_FALSE(transfer_store::add_chunk(c, other, 0, chunk));
        return 0;
    });
}

}  // namespace
}  // namespace tessavane::server
