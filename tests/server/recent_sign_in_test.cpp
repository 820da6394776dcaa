// A session token alone (say, one taken from a device) must not bind an address to the
// account, since the address then resets the password: binding needs a recent password login.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

std::string log_in(Api& api, const TestUser& user) {
    return api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}})
        .json()
        .value("token", "");
}

TEST(RecentSignIn, BindingAnAddressNeedsAFreshPasswordLogin) {
    ServerProcess server({"--recent-sign-in", "2", "--code-resend-interval", "0"});
    Api api(server.port());
    const auto user = create_user(api, server.outbox_dir());
    const std::string early = unique_email("early");
    ASSERT_EQ(api.post_json("/api/auth/me/send-bind-email-code", {{"email", early}}, user.token).status, 200);
    const std::string early_code = read_mailed_code(server.outbox_dir(), early).value_or("");

    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    const std::string address = unique_email("late");
    for (const auto& [path, body] : {std::pair<std::string, nlohmann::json>{"/api/auth/me/send-bind-email-code",
                                                                            {{"email", address}}},
                                     {"/api/auth/me/confirm-bind-email", {{"email", early}, {"code", early_code}}}}) {
        const auto refused = api.post_json(path, body, user.token);
        EXPECT_EQ(refused.status, 403) << path << ": " << refused.body;
        EXPECT_NE(refused.detail().find("重新登录"), std::string::npos) << refused.body;
    }
    EXPECT_FALSE(api.get("/api/auth/me", user.token).json().contains("email"));

    // After a new login the same flow goes through.
    const std::string fresh = log_in(api, user);
    ASSERT_EQ(api.post_json("/api/auth/me/send-bind-email-code", {{"email", address}}, fresh).status, 200);
    const auto bound = api.post_json(
        "/api/auth/me/confirm-bind-email",
        {{"email", address}, {"code", read_mailed_code(server.outbox_dir(), address).value_or("")}}, fresh);
    EXPECT_EQ(bound.status, 200) << bound.body;
}

}  // namespace
}  // namespace tessavane::server_tests
