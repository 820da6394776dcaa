// Password and e-mail code guessing: failures per account and per client address make the
// next try wait, longer each time, whatever the guesser changes between tries.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

Answer log_in(Api& api, const TestUser& user, const std::string& password, bool new_device = false) {
    return api.post_json("/api/auth/login",
                         {{"user_id", user.user_id}, {"password", password}, {"is_new_device", new_device}});
}

// The wait a 429 asks for, in seconds; -1 when the answer is no such refusal.
long asked_wait(const Answer& answer) {
    if (answer.status != 429 || answer.detail().find("后再试") == std::string::npos) return -1;
    const std::string header = answer.header("Retry-After");
    return header.empty() ? -1 : std::stol(header);
}

void wait_out(long seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 + 200)); }

TEST(FailureLimits, FailedLoginsOfOneAccountMakeItWaitLongerEachTime) {
    ServerProcess server({"--code-resend-interval", "0", "--failed-tries-per-account", "2", "--failed-tries-per-address",
                          "1000", "--failure-first-wait", "3", "--failure-longest-wait", "60"});
    Api api(server.port());
    const auto user = create_user(api, server.outbox_dir());
    const auto bystander = create_user(api, server.outbox_dir());

    EXPECT_EQ(log_in(api, user, "wrong-1").status, 401);
    EXPECT_EQ(log_in(api, user, "wrong-2").status, 401);
    // Now even the right password waits: a guesser learns nothing during the wait.
    const long first = asked_wait(log_in(api, user, user.password));
    ASSERT_GE(first, 1);
    // Letter case does not make a fresh account, and other accounts are not held up.
    std::string shouted = user.user_id;
    for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_GE(asked_wait(log_in(api, {shouted, "", "", ""}, "wrong-3")), 1);
    EXPECT_EQ(log_in(api, bystander, bystander.password).status, 200);

    wait_out(first);
    EXPECT_EQ(log_in(api, user, "wrong-3").status, 401);
    const long second = asked_wait(log_in(api, user, user.password));
    EXPECT_GT(second, first) << "the wait did not grow";

    // The limit outlives a restart.
    server.restart();
    Api again(server.port());
    EXPECT_EQ(again.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}}).status, 429);

    // Once the wait is over the right password works and the account starts afresh.
    wait_out(second);
    ASSERT_EQ(log_in(again, user, user.password).status, 200);
    EXPECT_EQ(log_in(again, user, "wrong-4").status, 401);
    EXPECT_EQ(log_in(again, user, user.password).status, 200);
}

TEST(FailureLimits, FailedLoginsFromOneAddressHoldBackEveryAccountTriedFromThere) {
    ServerProcess server({"--code-resend-interval", "0", "--failed-tries-per-account", "1000",
                          "--failed-tries-per-address", "3", "--failure-first-wait", "30"});
    Api api(server.port());
    const auto user = create_user(api, server.outbox_dir());
    // One wrong password each on many accounts, as a password sprayer does.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log_in(api, {unique_name("sprayed"), "", "", ""}, "Summer2024!").status, 401);
    }
    const auto refused = log_in(api, user, user.password);
    EXPECT_GT(asked_wait(refused), 20) << refused.body;
}

TEST(FailureLimits, WrongCodesCountAcrossFreshChallenges) {
    ServerProcess server({"--code-resend-interval", "0", "--failed-tries-per-account", "3", "--failed-tries-per-address",
                          "1000", "--failure-first-wait", "30"});
    Api api(server.port());
    const auto user = create_user(api, server.outbox_dir(), true);

    // Each challenge allows five wrong codes of its own; a new challenge must not reset the count.
    std::string code;
    for (int challenge_number = 0; challenge_number < 3; ++challenge_number) {
        const std::string challenge = log_in(api, user, user.password, true).json().value("login_challenge_token", "");
        ASSERT_FALSE(challenge.empty());
        ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 200);
        code = read_mailed_code(server.outbox_dir(), user.email).value_or("");
        const std::string wrong = code == "000000" ? "000001" : "000000";
        const auto answer = api.post_json("/api/auth/me/verify-login-code", {{"code", wrong}}, challenge);
        EXPECT_EQ(answer.status, 400) << "challenge " << challenge_number << ": " << answer.body;
    }
    const std::string challenge = log_in(api, user, user.password, true).json().value("login_challenge_token", "");
    ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 200);
    code = read_mailed_code(server.outbox_dir(), user.email).value_or("");
    const auto refused = api.post_json("/api/auth/me/verify-login-code", {{"code", code}}, challenge);
    EXPECT_GT(asked_wait(refused), 20) << refused.body;

    // The other code flows of the account wait as well.
    ASSERT_EQ(api.post_raw("/api/auth/send-code-change-password", "", "", user.token).status, 200);
    const auto change = api.post_json(
        "/api/auth/change-password",
        {{"code", read_mailed_code(server.outbox_dir(), user.email).value_or("")}, {"new_password", "n"}}, user.token);
    EXPECT_EQ(change.status, 429);
}

}  // namespace
}  // namespace tessavane::server_tests
