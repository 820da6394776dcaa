// Code mails that anyone may ask for (registration, password reset) are limited per client
// address and per destination, those asked for with a token per account (and per destination
// when they may reach a stranger), one sender holds only a share of the mail queue, and the
// outbox keeps no mail of an expired code.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/fake_smtp_relay.h"
#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

Answer ask_code(Api& api, const std::string& email, bool is_reset) {
    return api.post_json("/api/auth/send-code", {{"email", email}, {"is_reset", is_reset}});
}
Answer ask_bind_code(Api& api, const TestUser& user, const std::string& email) {
    return api.post_json("/api/auth/me/send-bind-email-code", {{"email", email}}, user.token);
}
Answer ask_change_password_code(Api& api, const TestUser& user) {
    return api.post_raw("/api/auth/send-code-change-password", "", "", user.token);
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

TEST(CodeMailLimits, AnAccountAsksForFewMailsWithItsTokenWhateverTheDestinations) {
    ServerProcess server({"--code-mails-per-account", "3", "--code-resend-interval", "0"});
    Api api(server.port());
    const auto unbound = create_user(api, server.outbox_dir());
    const auto bound = create_user(api, server.outbox_dir(), true);
    for (const char* prefix : {"a", "b", "c"}) {
        EXPECT_EQ(ask_bind_code(api, unbound, unique_email(prefix)).status, 200);
        EXPECT_EQ(ask_change_password_code(api, bound).status, 200);
    }
    // Every code asked for with the token counts, whatever it is for and wherever it goes.
    const Answer refusals[] = {ask_bind_code(api, unbound, unique_email("d")),
                               ask_bind_code(api, bound, unique_email("e")), ask_change_password_code(api, bound)};
    for (const auto& refused : refusals) {
        EXPECT_EQ(refused.status, 429) << refused.body;
        EXPECT_FALSE(refused.header("Retry-After").empty());
        EXPECT_FALSE(refused.detail().empty());
    }
    const auto other = create_user(api, server.outbox_dir());
    EXPECT_EQ(ask_bind_code(api, other, unique_email("f")).status, 200) << "another account is not held back";
}

TEST(CodeMailLimits, BindingCodesToANewAddressCountPerDestinationButNotTheOwnersOwnCodes) {
    ServerProcess server({"--code-mails-per-destination", "2", "--code-resend-interval", "0"});
    Api api(server.port());
    const std::string victim = unique_email("victim");
    EXPECT_EQ(ask_bind_code(api, create_user(api, server.outbox_dir()), victim).status, 200);
    Api stranger(server.port(), "127.0.0.2");
    EXPECT_EQ(ask_code(stranger, victim, false).status, 200);
    EXPECT_EQ(ask_bind_code(api, create_user(api, server.outbox_dir()), victim).status, 429);
    EXPECT_EQ(ask_code(stranger, victim, true).status, 429);

    // Strangers' mails to an owner's bound address do not hold back the codes the owner asks
    // for with a token, nor a binding code that goes there.
    const auto owner = create_user(api, server.outbox_dir(), true);
    EXPECT_EQ(ask_code(stranger, owner.email, true).status, 200);
    EXPECT_EQ(ask_code(stranger, owner.email, true).status, 429);
    EXPECT_EQ(ask_change_password_code(api, owner).status, 200);
    EXPECT_EQ(ask_bind_code(api, owner, unique_email("next")).status, 200);
}

TEST(CodeMailLimits, OneSenderHoldsOnlyItsShareOfTheMailQueue) {
    SilentRelay relay;
    ServerProcess server({"--smtp-url", relay.url(), "--mail-queue", "3", "--mail-queue-per-sender", "1",
                          "--code-resend-interval", "0"});
    Api api(server.port());
    const auto flooder = create_user(api, server.outbox_dir());
    const auto other = create_user(api, server.outbox_dir());
    EXPECT_EQ(ask_bind_code(api, flooder, unique_email("a")).status, 200);
    const auto refused = ask_bind_code(api, flooder, unique_email("b"));
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_FALSE(refused.detail().empty());

    // Another account and a caller without a token still have their codes queued, until the
    // queue itself is full.
    EXPECT_EQ(ask_bind_code(api, other, unique_email("c")).status, 200);
    Api stranger(server.port(), "127.0.0.2");
    EXPECT_EQ(ask_code(stranger, unique_email("d"), false).status, 200);
    Api late(server.port(), "127.0.0.3");
    EXPECT_EQ(ask_code(late, unique_email("e"), false).status, 503);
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
