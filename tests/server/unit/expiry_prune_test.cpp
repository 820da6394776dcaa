// Expired tokens, codes and resend slots are removed a bounded batch at a time, found by an
// index on their time, so that a login or a mail never pays for a whole backlog, and repeated
// calls still clear it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/token_store.h"
#include "db/database.h"
#include "db/migrations.h"
#include "db/prune_batch.h"
#include "mail/code_store.h"
#include "scratch_database.h"
#include "support/clock.h"

namespace tessavane::server {
namespace {

// The number of stale rows put in each table; the test runs ceil(kBacklog / kPruneBatch) rounds,
// for example three with a batch of 100 (100, 100, 50).
constexpr std::int64_t kBacklog = 250;

class ExpiryPrune : public ::testing::Test {
protected:
    // Every test starts on a migrated scratch database with one user, whose ref the token rows
    // point at.
    void SetUp() override {
        migrate(*db_);
        user_ = db_->transaction([](Database::Connection& c) { return insert_user(c, "alice"); });
    }

    // Reads the first column of the first row, so each query passed in must return one number,
    // such as a COUNT.
    std::int64_t count(const std::string& sql) {
        return db_->read([&](Database::Connection& c) {
            auto statement = c.prepare(sql);
            statement.step();
            return statement.column_int(0);
        });
    }
    void fill(const std::string& sql) {
        db_->transaction([&](Database::Connection& c) {
            // The recursive CTE yields n(i) for i from 1 to kBacklog, and the appended statement
            // inserts one row for each i it selects from n.
            c.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) " + sql)
                .bind(1, kBacklog)
                .run();
            return 0;
        });
    }
    bool first_column_indexed(const std::string& table, const std::string& column) {
        return db_->read([&](Database::Connection& c) {
            auto statement = c.prepare(
                "SELECT 1 FROM sqlite_master m, pragma_index_info(m.name) i "
                "WHERE m.type = 'index' AND m.tbl_name = ? AND i.seqno = 0 AND i.name = ?");
            statement.bind(1, table).bind(2, column);
            // step() is true when at least one such index exists.
            return statement.step();
        });
    }

    ScratchDatabase scratch_;
    // Declared after scratch_, so it is set only once the database exists.
    Database* db_ = &scratch_.db();
    std::int64_t user_ = 0;
};

TEST_F(ExpiryPrune, EachLoginOrMailRemovesOneBatchByIndexAndAFewOfThemClearTheBacklog) {
    // A time 1000 s in the past, so every backlog row is already expired.
    const std::string ago = std::to_string(unix_now() - 1000);
    struct Case {
        const char* table;
        const char* time_column;  // the column its stale rows are found by; none: found through codes
        std::string backlog;      // inserts kBacklog stale rows, numbered by n.i
        std::string stale;        // counts the stale rows left
    };
    // The old-i subjects keep the rows distinct; code_misses has no time of its own, so all of its
    // rows count as stale.
    const std::vector<Case> cases = {
        {"tokens", "expires_at",
         "INSERT INTO tokens (token_hash, user_ref, kind, email_verified, expires_at, signed_in_at) "
         "SELECT randomblob(32), " + std::to_string(user_) + ", 'session', 0, " + ago + ", 0 FROM n",
         "SELECT COUNT(*) FROM tokens WHERE expires_at <= " + ago},
        {"codes", "expires_at",
         "INSERT INTO codes (purpose, subject, code_hash, expires_at) "
         "SELECT 'register', 'old-' || i, x'00', " + ago + " FROM n",
         "SELECT COUNT(*) FROM codes WHERE expires_at <= " + ago},
        {"code_misses", nullptr,
         "INSERT INTO code_misses (purpose, subject, client, misses) "
         "SELECT 'register', 'old-' || i, '127.0.0.9', 1 FROM n",
         "SELECT COUNT(*) FROM code_misses"},
        {"mail_sends", "last_sent_at",
         "INSERT INTO mail_sends (address, last_sent_at) SELECT 'register:old-' || i, " + ago + " FROM n",
         "SELECT COUNT(*) FROM mail_sends WHERE last_sent_at <= " + ago},
    };
    for (const Case& c : cases) {
        fill(c.backlog);
        if (c.time_column) {
            EXPECT_TRUE(first_column_indexed(c.table, c.time_column)) << c.table;
        }
    }

    TokenStore tokens(TokenLifetimes{});
    CodeStore codes(CodePolicy{600, 60, 5});
    int round = 0;
    // Each round first checks that every table still holds exactly left stale rows, then runs one
    // token issue and one code issue, which together must remove one batch from each table, or all
    // that remains when less; with 250 rows and a batch of 100, left goes 250, 150, 50, 0.
    for (std::int64_t left = kBacklog; left > 0; left -= std::min<std::int64_t>(left, kPruneBatch)) {
        for (const Case& c : cases) EXPECT_EQ(count(c.stale), left) << c.table << " before round " << round;
        // The new-N addresses cannot clash with the old-i subjects of the backlog rows.
        const std::string address = "new-" + std::to_string(++round) + "@example.com";
        db_->transaction([&](Database::Connection& c) {
            tokens.issue(c, user_, TokenKind::session, false, unix_now());
            return codes.issue(c, CodePurpose::register_account, address, address).ok();
        });
    }
    // In the three timed tables, rows issued during the rounds are not counted, since their times
    // lie after ago.
    for (const Case& c : cases) EXPECT_EQ(count(c.stale), 0) << c.table;
}

}  // namespace
}  // namespace tessavane::server
