// Code mails that anyone may ask for (registration, password reset) are limited per client
// address and per destination, and the outbox keeps no mail of an expired code.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

Answer ask_code(Api& api, const std::string& email, bool is_reset) {
    return api.post_json("/api/auth/send-code", {{"email", email}, {"is_reset", is_reset}});
}

TEST(CodeMailLimits, OneClientAddressAsksForFewMailsWhateverTheDestinations) {
    ServerProcess server({"--code-mails-per-address", "3", "--code-resend-interval", "0"});
    Api sender(server.port(), "127.0.0.2");
    // Resets count too, also to addresses that no account holds: the answer is the same.
    EXPECT_EQ(ask_code(sender, unique_email("a"), false).status, 200);
    EXPECT_EQ(ask_code(sender, unique_email("b"), true).status, 200);
    EXPECT_EQ(ask_code(sender, unique_email("c"), false).status, 200);
    for (const bool is_reset : {false, true}) {
        const auto refused = ask_code(sender, unique_email("d"), is_reset);
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_FALSE(refused.header("Retry-After").empty());
        EXPECT_FALSE(refused.detail().empty());
    }

    Api other(server.port(), "127.0.0.3");
    EXPECT_EQ(ask_code(other, unique_email("e"), false).status, 200) << "another client is not held back";
    // A session's own codes are not counted with them.
    const auto user = create_user(other, server.outbox_dir());
    const auto bind = sender.post_json("/api/auth/me/send-bind-email-code", {{"email", unique_email("f")}}, user.token);
    EXPECT_EQ(bind.status, 200) << bind.body;
}

TEST(CodeMailLimits, OneDestinationGetsFewMailsFromAllClientAddresses) {
    ServerProcess server({"--code-mails-per-destination", "2", "--code-resend-interval", "0"});
    const std::string victim = unique_email("victim");
    Api first(server.port(), "127.0.0.2");
    Api second(server.port(), "127.0.0.3");
    Api third(server.port(), "127.0.0.4");
    EXPECT_EQ(ask_code(first, victim, false).status, 200);
    EXPECT_EQ(ask_code(second, victim, true).status, 200);
    EXPECT_EQ(ask_code(third, victim, false).status, 429);
    EXPECT_EQ(ask_code(third, unique_email("other"), false).status, 200);
}

TEST(CodeMailLimits, TheOutboxDropsTheMailsOfExpiredCodes) {
    ServerProcess server({"--code-ttl", "1"});
    Api api(server.port());
    const std::string address = unique_email("short");
    ASSERT_EQ(ask_code(api, address, false).status, 200);
    ASSERT_TRUE(read_mail(server.outbox_dir(), address, "register").has_value());

    bool removed = false;
    for (int tries = 0; tries < 50 && !removed; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        removed = !read_mail(server.outbox_dir(), address, "register", 0).has_value();
    }
    EXPECT_TRUE(removed) << "the mail of an expired code is still in the outbox";
}

}  // namespace
}  // namespace tessavane::server_tests
