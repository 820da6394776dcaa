// A stranger who knows a user id or an address, guessing from client addresses of their own,
// must not keep the owner out: failures count per account and client address, and per account
// alone only past a far higher threshold.

#include <gtest/gtest.h>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

constexpr const char* kOwnerAddress = "127.0.0.1";

Answer log_in(Api& api, const TestUser& user, const std::string& password) {
    return api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", password}});
}

std::string wrong_code_for(const std::string& code) { return code == "000000" ? "000001" : "000000"; }

TEST(OwnerLockout, WrongPasswordsFromOtherAddressesHoldBackOnlyThemUntilTheAccountWideThreshold) {
    ServerProcess server({"--failed-tries-per-account", "2", "--failed-tries-per-account-all-addresses", "4",
                          "--failure-first-wait", "60"});
    Api owner_api(server.port(), kOwnerAddress);
    const auto owner = create_user(owner_api, server.outbox_dir());

    Api stranger(server.port(), "127.0.0.2");
    EXPECT_EQ(log_in(stranger, owner, "guess-1").status, 401);
    EXPECT_EQ(log_in(stranger, owner, "guess-2").status, 401);
    const auto held = log_in(stranger, owner, owner.password);
    EXPECT_EQ(held.status, 429) << "the guessing address waits, even with the right password";
    EXPECT_FALSE(held.header("Retry-After").empty());
    EXPECT_EQ(log_in(owner_api, owner, owner.password).status, 200) << "the owner, from elsewhere, does not";

    // Enough addresses together still make the account wait everywhere (the owner's login
    // above forgot the failures before it).
    for (const char* from : {"127.0.0.3", "127.0.0.4"}) {
        Api other(server.port(), from);
        EXPECT_EQ(log_in(other, owner, "guess-a").status, 401);
        EXPECT_EQ(log_in(other, owner, "guess-b").status, 401);
    }
    EXPECT_EQ(log_in(owner_api, owner, owner.password).status, 429);
}

TEST(OwnerLockout, WrongResetCodesFromAnotherAddressNeitherBlockNorVoidTheOwnersCode) {
    ServerProcess server({"--failure-first-wait", "60"});  // five wrong codes per account and address
    Api owner_api(server.port(), kOwnerAddress);
    const auto owner = create_user(owner_api, server.outbox_dir(), true);
    ASSERT_EQ(owner_api.post_json("/api/auth/send-code", {{"email", owner.email}, {"is_reset", true}}).status, 200);
    const std::string code = read_mailed_code(server.outbox_dir(), owner.email).value_or("");
    ASSERT_FALSE(code.empty());

    const auto reset_body = [&](const std::string& offered) {
        return json{{"user_id", owner.user_id},
                    {"email", owner.email},
                    {"code", offered},
                    {"new_password", "new-" + owner.password},
                    {"new_kem_public_key", base64_of_size(kKemPublicKeySize)},
                    {"new_dsa_public_key", base64_of_size(kDsaPublicKeySize)},
                    {"password_box_salt", base64_of_size(kSaltSize)},
                    {"mk_encrypted_by_password", base64_of_size(kBoxSize)},
                    {"asym_priv_encrypted", base64_of_size(kAsymPrivSize)}};
    };
    // Five wrong codes void the code for the stranger and make the stranger's address wait.
    Api stranger(server.port(), "127.0.0.2");
    for (int i = 0; i < 6; ++i) stranger.post_json("/api/auth/reset-password", reset_body(wrong_code_for(code)));
    EXPECT_EQ(stranger.post_json("/api/auth/reset-password", reset_body(code)).status, 429);

    const auto reset = owner_api.post_json("/api/auth/reset-password", reset_body(code));
    EXPECT_EQ(reset.status, 200) << reset.body;
}

TEST(OwnerLockout, StrangersMailsToTheOwnersAddressDoNotTakeTheOwnersLoginCodeSlot) {
    ServerProcess server;  // the real resend interval
    Api owner_api(server.port(), kOwnerAddress);
    const auto owner = create_user(owner_api, server.outbox_dir(), true);
    const std::string challenge =
        owner_api.post_json("/api/auth/login", {{"user_id", owner.user_id}, {"password", owner.password},
                                                {"is_new_device", true}})
            .json()
            .value("login_challenge_token", "");
    ASSERT_FALSE(challenge.empty());

    Api stranger(server.port(), "127.0.0.2");
    const json reset{{"email", owner.email}, {"is_reset", true}};
    EXPECT_EQ(stranger.post_json("/api/auth/send-code", reset).status, 200);
    EXPECT_EQ(stranger.post_json("/api/auth/send-code", reset).status, 429) << "the interval holds";

    const auto sent = owner_api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge);
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(owner_api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 429);
}

}  // namespace
}  // namespace tessavane::server_tests
