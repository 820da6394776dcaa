// Binding and replacing the e-mail address that guards new-device logins and the key backup.

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

class EmailBinding : public ServerSuite {
protected:
    Answer ask_bind_code(const std::string& token, const std::string& email) {
        return api.post_json("/api/auth/me/send-bind-email-code", {{"email", email}}, token);
    }
    Answer confirm_bind(const std::string& token, const std::string& email, const std::string& code) {
        return api.post_json("/api/auth/me/confirm-bind-email", {{"email", email}, {"code", code}}, token);
    }
    std::string known_device_session(const TestUser& user) {
        const auto login = api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}});
        return login.json().value("token", "");
    }
    // Whether the code of a new-device login reaches `address` (which has had none before).
    bool challenge_code_goes_to(const TestUser& user, const std::string& address) {
        const auto login = api.post_json(
            "/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}, {"is_new_device", true}});
        const std::string challenge = login.json().value("login_challenge_token", "");
        if (api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status != 200) return false;
        return read_mail(server().outbox_dir(), address, "login_verify").has_value();
    }
};

std::string wrong_code_for(const std::string& code) { return code == "000000" ? "000001" : "000000"; }

TEST_F(EmailBinding, APasswordAloneCannotMoveTheNewDeviceCheckToAnotherMailbox) {
    const auto owner = new_user(true);
    // Someone who learnt the password logs in as a known device: that much a password allows.
    const std::string intruder = known_device_session(owner);
    ASSERT_FALSE(intruder.empty());
    EXPECT_EQ(api.get("/api/auth/me/key-backup", intruder).status, 403);

    // The code for a new address goes to the bound one, and says which address was asked for.
    const std::string foreign = unique_email("intruder");
    ASSERT_EQ(ask_bind_code(intruder, foreign).status, 200);
    EXPECT_FALSE(read_mail(server().outbox_dir(), foreign, "bind_email", 300).has_value());
    const auto mail = read_mail(server().outbox_dir(), owner.email, "bind_email");
    ASSERT_TRUE(mail.has_value());
    EXPECT_NE(mail->find("\nrequested: " + foreign + "\r\n"), std::string::npos) << *mail;

    // Without that code the foreign address is refused: this is where the takeover stops.
    const auto refused = confirm_bind(intruder, foreign, wrong_code_for(code_for(owner.email)));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(api.get("/api/auth/me", intruder).json()["email"], owner.email);

    // So the new-device code, and with it the key backup, still reaches only the owner.
    EXPECT_TRUE(challenge_code_goes_to(owner, owner.email));
    EXPECT_FALSE(read_mail(server().outbox_dir(), foreign, "login_verify", 300).has_value());

    // Nor can the session swap in public keys of its own.
    const auto before = api.get("/keys/" + owner.user_id, intruder).json();
    const auto swapped = api.post_json("/keys/upload",
                                       {{"user_id", owner.user_id},
                                        {"kem_public_key", base64_of_size(kKemPublicKeySize)},
                                        {"dsa_public_key", base64_of_size(kDsaPublicKeySize)}},
                                       intruder);
    EXPECT_EQ(swapped.status, 409);
    EXPECT_FALSE(swapped.detail().empty());
    EXPECT_EQ(api.get("/keys/" + owner.user_id, intruder).json(), before);
}

TEST_F(EmailBinding, TheCodeFromTheBoundAddressReplacesItNotifiesItAndEndsOtherSessions) {
    const auto owner = new_user(true);
    const std::string other_session = known_device_session(owner);
    const std::string replacement = unique_email("new");

    ASSERT_EQ(ask_bind_code(owner.token, replacement).status, 200);
    const std::string code = code_for(owner.email);
    // The code binds only the address it was asked for.
    EXPECT_EQ(confirm_bind(owner.token, unique_email("other"), code).status, 400);
    ASSERT_EQ(ask_bind_code(owner.token, replacement).status, 200);
    const auto bound = confirm_bind(owner.token, replacement, code_for(owner.email));
    ASSERT_EQ(bound.status, 200) << bound.body;
    EXPECT_EQ(bound.json()["email"], replacement);

    const auto notice = read_mail(server().outbox_dir(), owner.email, "email_replaced");
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->find("\ncode: "), std::string::npos);
    EXPECT_EQ(api.get("/api/auth/me", other_session).status, 401);
    EXPECT_EQ(api.get("/api/auth/me", owner.token).json()["email"], replacement);
    EXPECT_TRUE(challenge_code_goes_to(owner, replacement));
}

TEST_F(EmailBinding, AnAccountWithoutAddressBindsWithTheCodeSentToTheNewOne) {
    const auto owner = new_user();
    const std::string early = unique_email("early");
    ASSERT_EQ(ask_bind_code(owner.token, early).status, 200);
    const std::string early_code = code_for(early);

    const std::string chosen = unique_email("chosen");
    ASSERT_EQ(ask_bind_code(owner.token, chosen).status, 200);
    const std::string other_session = known_device_session(owner);
    ASSERT_EQ(confirm_bind(owner.token, chosen, code_for(chosen)).status, 200);
    EXPECT_EQ(api.get("/api/auth/me", other_session).status, 200) << "a first binding replaces nothing";

    // A code mailed while no address was bound cannot replace the one bound since.
    EXPECT_EQ(confirm_bind(owner.token, early, early_code).status, 400);
    EXPECT_EQ(api.get("/api/auth/me", owner.token).json()["email"], chosen);
}

}  // namespace
}  // namespace tessavane::server_tests
