// Right passwords are no failures, yet each costs a password hash: they count in a budget per
// account and per client address, and the hash queue is shared so that one client address or
// one account holds only a small part of it while everyone else still gets in.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

// Sends either the account's real password or the literal "wrong", and returns the answer unread
// so each caller judges its status.
Answer log_in(Api& api, const TestUser& user, bool right_password = true) {
    return api.post_json("/api/auth/login",
                         {{"user_id", user.user_id}, {"password", right_password ? user.password : "wrong"}});
}

TEST(LoginBudgets, AFloodOfRightPasswordsHoldsOnlyItsShareOfTheHashQueue) {
    struct Flood {
        const char* what;
        bool many_accounts;
        bool many_addresses;
    };
    const Flood floods[] = {
        {"one account from one address", false, false},
        {"one account from many addresses", false, true},
        {"many accounts from one address", true, false},
    };
    constexpr int kFlooders = 6;
    constexpr std::size_t kManyAccounts = 3;  // two flooders each: only the address's share holds them
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        // Four places in all, two of them for any one address or account.
        ServerProcess server({"--hash-threads", "1", "--hash-queue", "3", "--hash-share-per-address", "2",
                              "--hash-share-per-account", "2", "--logins-per-account", "100000",
                              "--logins-per-address", "100000"});
        // Every account is created before any flooder starts, from the default address, so account
        // creation competes with nobody for the hash queue.
        Api setup(server.port());
        const TestUser someone = create_user(setup, server.outbox_dir());
        std::vector<TestUser> flood_accounts{create_user(setup, server.outbox_dir())};
        while (flood.many_accounts && flood_accounts.size() < kManyAccounts) {
            flood_accounts.push_back(create_user(setup, server.outbox_dir()));
        }

        std::atomic<bool> stop{false};
        std::atomic<int> refused{0};
        std::vector<std::future<void>> flooders;
        for (int i = 0; i < kFlooders; ++i) {
            // With one account, all six flooders share it; with three, i % 3 gives each account
            // two flooders (0 and 3, 1 and 4, 2 and 5).
            const TestUser& account = flood_accounts[i % flood_accounts.size()];
            const std::string from = "127.0.0." + std::to_string(flood.many_addresses ? 10 + i : 10);
            // The lambda captures `stop`, `refused`, `server` and `account` by reference and
            // copies only `from`; those references stay valid because every future is joined
            // before this iteration ends.
            flooders.push_back(std::async(std::launch::async, [&, from] {
                Api api(server.port(), from);
                while (!stop) {
                    const Answer answer = log_in(api, account);
                    // Both 503 and 429 count as the flood being held back; any status other than
                    // 200, 503 or 429 fails the test.
                    if (answer.status == 503 || answer.status == 429) ++refused;
                    if (answer.status != 200 && answer.status != 503 && answer.status != 429) {
                        ADD_FAILURE() << answer.status << " " << answer.body;
                    }
                }
            }));
        }
        Api other(server.port(), "127.0.0.50");
        for (int i = 0; i < 2; ++i) {
            const Answer answer = log_in(other, someone);
            EXPECT_EQ(answer.status, 200) << "another account from another address: " << answer.body;
        }
        // The flood is stopped only after both normal logins have been checked, so they ran while
        // the queue was under load.
        stop = true;
        for (auto& flooder : flooders) flooder.get();
        // At least one refusal shows the share limits actually bit during the flood.
        EXPECT_GT(refused, 0) << "the flood was never held to its share";
    }
}

TEST(LoginBudgets, RightPasswordsPastTheBudgetWaitAndWrongOnesDoNotSpendIt) {
    // Each account is created (and so logged in once) from an address of its own.
    struct Step {
        int user;
        const char* from;
        bool right_password;
        int expected;
    };
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"per account from all addresses",
         {"--logins-per-account", "2"},
         {{0, "127.0.0.2", false, 401}, {0, "127.0.0.2", true, 200}, {0, "127.0.0.3", true, 429},
          {1, "127.0.0.3", true, 200}}},
        {"per address over all accounts",
         {"--logins-per-address", "2"},
         {{0, "127.0.0.2", false, 401}, {0, "127.0.0.2", true, 200}, {1, "127.0.0.2", true, 200},
          {2, "127.0.0.2", true, 429}, {2, "127.0.0.3", true, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server(c.options);
        std::vector<TestUser> users;
        for (int i = 0; i < 3; ++i) {
            Api own(server.port(), "127.0.0." + std::to_string(20 + i));
            users.push_back(create_user(own, server.outbox_dir()));
            ASSERT_FALSE(users.back().token.empty());
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            Api api(server.port(), step.from);
            const Answer answer = log_in(api, users[step.user], step.right_password);
            EXPECT_EQ(answer.status, step.expected) << "step " << i << ": " << answer.body;
            // A 429 must say when to retry and why, so the header and the detail are both
            // required.
            if (step.expected == 429) {
                EXPECT_FALSE(answer.header("Retry-After").empty());
                EXPECT_FALSE(answer.detail().empty());
            }
        }
    }
}

}  // namespace
}  // namespace tessavane::server_tests
