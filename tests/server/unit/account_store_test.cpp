// Which user ids name the same account: ids that fold alike under NFKC case folding are one,
// while accounts made before that rule keep working under their exact ids.

#include "accounts/account_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/database.h"
#include "db/migrations.h"
#include "scratch_database.h"

namespace tessavane::server {
namespace {

// The account store's calls on a scratch database.
class AccountDatabase {
public:
    Database& db() { return scratch_.db(); }

    std::optional<std::int64_t> create(const std::string& user_id) {
        return db().transaction([&](Database::Connection& c) {
            return account_store::create(c, user_id, "hash", std::nullopt, AccountKeys{});
        });
    }
    bool is_taken(const std::string& user_id) {
        return db().read([&](Database::Connection& c) { return account_store::is_taken(c, user_id); });
    }
    std::optional<Account> find(const std::string& user_id) {
        return db().read([&](Database::Connection& c) { return account_store::find(c, user_id); });
    }

private:
    ScratchDatabase scratch_;
};

TEST(AccountIds, AnIdThatFoldsLikeATakenOneIsTaken) {
    struct Case {
        const char* name;
        std::string stored;
        std::string offered;
        bool taken;
    };
    const Case cases[] = {
        {"full-width letters", "alice", "\uFF21\uFF4C\uFF49\uFF43\uFF45", true},
        {"full-width stored first", "\uFF21\uFF4C\uFF49\uFF43\uFF45", "alice", true},
        {"upper case beyond ASCII", "Zo\u00EB", "ZO\u00CB", true},
        {"ASCII letter case", "Bob", "bOB", true},
        {"sharp s and ss", "stra\u00DFe", "STRASSE", true},
        {"Greek final sigma", "\u039F\u03B4\u03C5\u03C3\u03C3\u03B5\u03CD\u03C2", "\u039F\u0394\u03A5\u03A3\u03A3\u0395\u038E\u03A3", true},
        {"ligature", "\uFB01le", "file", true},
        {"the same id", "\u674E\u96F7", "\u674E\u96F7", true},
        {"an accent", "alice", "alic\u00E9", false},
        {"a diaeresis", "Zo\u00EB", "Zoe", false},
        {"a Cyrillic letter (confusables are another matter)", "alice", "\u0430lice", false},
        {"one more character", "\u674E\u96F7", "\u674E\u96F72", false},
    };
    for (const auto& c : cases) {
        AccountDatabase accounts;
        migrate(accounts.db());
        ASSERT_TRUE(accounts.create(c.stored).has_value()) << c.name;
        EXPECT_EQ(accounts.is_taken(c.offered), c.taken) << c.name;
        EXPECT_EQ(accounts.create(c.offered).has_value(), !c.taken) << c.name;
        // The stored id is still found as it is, and only it.
        ASSERT_TRUE(accounts.find(c.stored).has_value()) << c.name;
        EXPECT_EQ(accounts.find(c.stored)->user_id, c.stored) << c.name;
    }
}

TEST(AccountIds, LookAlikesMadeBeforeTheRuleBothKeepWorking) {
    AccountDatabase accounts;
    // Two accounts that an older server let in beside each other, and one more.
    migrate(accounts.db(), 6);
    accounts.db().transaction([](Database::Connection& c) {
        for (const char* user_id : {"Zo\u00EB", "ZO\u00CB", "alice"}) insert_user(c, user_id);
        return 0;
    });
    migrate(accounts.db());
    const auto left = accounts.db().transaction([](Database::Connection& c) { return account_store::fill_missing_keys(c); });
    EXPECT_EQ(left, 1u) << "one of the two look-alikes holds the key";

    const auto first = accounts.find("Zo\u00EB");
    const auto second = accounts.find("ZO\u00CB");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ref, second->ref);
    for (const char* look_alike : {"zo\u00EB", "\uFF3A\uFF4F\u00EB", "ALICE"}) {
        EXPECT_TRUE(accounts.is_taken(look_alike)) << look_alike;
        EXPECT_FALSE(accounts.create(look_alike).has_value()) << look_alike;
    }
    EXPECT_TRUE(accounts.create("Zoe").has_value());
    // A second start finds nothing more to fill and changes nothing.
    EXPECT_EQ(accounts.db().transaction([](Database::Connection& c) { return account_store::fill_missing_keys(c); }),
              1u);
    EXPECT_EQ(accounts.find("ZO\u00CB")->ref, second->ref);
}

}  // namespace
}  // namespace tessavane::server
