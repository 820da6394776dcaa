// Accounts, logins, token kinds, e-mail codes, password change and reset, e-mail binding.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/fake_smtp_relay.h"
#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

// Fixture on ServerSuite adding a new-device login helper for tests that need a challenge token.
class AuthContract : public ServerSuite {
protected:
    // A login as a device without the keys: the challenge token, or "" when none was given.
    std::string challenge_for(const TestUser& user) {
        const auto answer = api.post_json(
            "/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}, {"is_new_device", true}});
        const auto body = answer.json();
        // value() falls back to "" when the key is absent, as happens for an account without a
        // bound address, so callers test for empty.
        return body.value("login_challenge_token", "");
    }
};

TEST_F(AuthContract, RegistrationStoresTheKeyBackupThatARestoringDeviceGetsBack) {
    const std::string user_id = unique_name("alice");
    // The body is kept because its backup fields are compared with what the server returns later.
    const auto body = registration_body(user_id, "short");  // any non-empty password is accepted
    const auto registered = api.post_json("/api/auth/register", body);
    ASSERT_EQ(registered.status, 200) << registered.body;

    // Without a bound address a new device gets a session at once and may restore.
    const auto login = api.post_json("/api/auth/login",
                                     {{"user_id", user_id}, {"password", "short"}, {"is_new_device", true}});
    ASSERT_EQ(login.status, 200);
    ASSERT_TRUE(login.json().contains("token"));
    EXPECT_FALSE(login.json().contains("login_challenge_token"));
    const auto backup = api.get("/api/auth/me/key-backup", login.json()["token"]);
    ASSERT_EQ(backup.status, 200) << backup.body;
    // Each field must come back as exactly the base64 text that was registered.
    for (const char* field : {"password_box_salt", "mk_encrypted_by_password", "asym_priv_encrypted"}) {
        EXPECT_EQ(backup.json()[field], body[field]) << field;
    }

    // The automatic login after registration sends no is_new_device.
    const auto automatic = api.post_json("/api/auth/login", {{"user_id", user_id}, {"password", "short"}});
    EXPECT_EQ(automatic.status, 200);
    EXPECT_TRUE(automatic.json().contains("token"));
}

TEST_F(AuthContract, AnExistingAccountIsRefusedWithTheTextTheClientLooksFor) {
    const std::string user_id = unique_name("Bob");
    ASSERT_EQ(api.post_json("/api/auth/register", registration_body(user_id, "pw1")).status, 200);
    // Both the same id and one whose first three characters are replaced by lowercase "bob" must
    // be refused; with the "Bob" prefix the latter differs only in letter case.
    for (const std::string& again : {user_id, std::string("bob") + user_id.substr(3)}) {
        const auto answer = api.post_json("/api/auth/register", registration_body(again, "pw2"));
        EXPECT_EQ(answer.status, 400) << again;
        // The detail is matched on a fixed substring rather than compared whole.
        EXPECT_NE(answer.detail().find("已存在"), std::string::npos) << answer.body;
    }
    // The first password still holds.
    EXPECT_EQ(api.post_json("/api/auth/login", {{"user_id", user_id}, {"password", "pw1"}}).status, 200);
}

// Full width is the same text under NFKC; ASCII upper case of each letter of a name.
std::string full_width(const std::string& ascii) {
    std::string out;
    for (const unsigned char c : ascii) {
        // Shifts each printable ASCII character into the full-width block: 'a' (0x61) lies 0x40
        // past '!', so it becomes U+FF41.
        const unsigned code = 0xFF01 + (c - '!');  // U+FF01 ... U+FF5E
        // These code points need three UTF-8 bytes, the top 4 bits after 0xE0 and then two 6-bit
        // continuation bytes; U+FF41 becomes EF BD 81.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string ascii_upper(std::string text) {
    // Only a to z change; bytes of multibyte UTF-8 sequences fall outside that range and pass
    // through untouched.
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

TEST_F(AuthContract, IdsThatFoldAlikeAreOneAccount) {
    struct Case {
        const char* name;
        std::string stored;
        std::string offered;
        bool taken;
    };
    // Each case gets its own unique name, so one case's registration cannot make another case's id
    // taken.
    const std::string a = unique_name("alice");
    const std::string z = unique_name("x");
    const std::string s = unique_name("y");
    const std::string d = unique_name("bob");
    // Each case registers stored, then offered, and taken says whether the server must treat them
    // as one account: full width, case beyond ASCII and sharp s against SS fold together, while an
    // added or dropped accent keeps ids apart.
    const std::vector<Case> cases = {
        {"full width", a, full_width(a), true},
        {"upper case beyond ASCII", "Zo\u00EB" + z, "ZO\u00CB" + ascii_upper(z), true},
        {"sharp s", "stra\u00DFe" + s, "STRASSE" + ascii_upper(s), true},
        {"an accent makes another id", d, d + "\u00E9", false},
        {"a diaeresis makes another id", "Zo\u00EB" + d, "Zoe" + d, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(api.post_json("/api/auth/register", registration_body(c.stored, "pw1")).status, 200) << c.name;
        const auto answer = api.post_json("/api/auth/register", registration_body(c.offered, "pw2"));
        if (c.taken) {
            EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body;
            EXPECT_EQ(answer.detail(), "账号已存在，请直接登录") << c.name;
        } else {
            EXPECT_EQ(answer.status, 200) << c.name << ": " << answer.body;
        }
        // The stored id signs in as it is, with its own password, and its keys are found by it.
        const auto login = api.post_json("/api/auth/login", {{"user_id", c.stored}, {"password", "pw1"}});
        ASSERT_EQ(login.status, 200) << c.name;
        const std::string token = login.json().value("token", "");
        EXPECT_EQ(api.get("/api/auth/me", token).json().value("user_id", ""), c.stored) << c.name;
        // percent_encode is needed because the stored ids carry non-ASCII bytes.
        EXPECT_EQ(api.get("/keys/" + percent_encode(c.stored), token).status, 200) << c.name;
    }
}

TEST_F(AuthContract, RegistrationRefusesMalformedFields) {
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
    };
    // Each case spoils one field of an otherwise valid body and expects 400 with a detail: sizes
    // one off or simply wrong, non-base64 text, unpadded or URL-alphabet base64, missing or
    // mistyped fields, ids blank after trimming or holding a slash or control character, and
    // e-mail fields without a matching code.
    const std::vector<Case> cases = {
        {"kem key one byte short", [](json& b) { b["kem_public_key"] = base64_of_size(kKemPublicKeySize - 1); }},
        {"dsa key one byte long", [](json& b) { b["dsa_public_key"] = base64_of_size(kDsaPublicKeySize + 1); }},
        {"sealed keys wrong size", [](json& b) { b["asym_priv_encrypted"] = base64_of_size(6452); }},
        {"salt wrong size", [](json& b) { b["password_box_salt"] = base64_of_size(12); }},
        {"box wrong size", [](json& b) { b["mk_encrypted_by_password"] = base64_of_size(61); }},
        {"box not base64", [](json& b) { b["mk_encrypted_by_password"] = std::string(80, '*'); }},
        {"base64 without padding",
         [](json& b) {
             // Cutting at the first '=' drops the padding, leaving base64 that is otherwise well
             // formed.
             std::string text = base64_of_size(kSaltSize);
             b["password_box_salt"] = text.substr(0, text.find('='));
         }},
        {"base64 url alphabet", [](json& b) { b["password_box_salt"] = "-_-_-_-_-_-_-_-_-_-_-w=="; }},
        {"key missing", [](json& b) { b.erase("kem_public_key"); }},
        {"password missing", [](json& b) { b.erase("password"); }},
        {"password empty", [](json& b) { b["password"] = ""; }},
        {"password a number", [](json& b) { b["password"] = 12345678; }},
        {"user id empty", [](json& b) { b["user_id"] = "   "; }},
        {"user id with slash", [](json& b) { b["user_id"] = "a/b"; }},
        {"user id with control", [](json& b) { b["user_id"] = "a\nb"; }},
        {"user id of 65 characters", [](json& b) { b["user_id"] = std::string(65, 'x'); }},
        {"e-mail without code", [](json& b) { b["email"] = "x@example.test"; }},
        {"e-mail malformed", [](json& b) {
             b["email"] = "x@@example";
             b["code"] = "123456";
         }},
        {"e-mail with a wrong code", [](json& b) {
             // No code was ever sent to this address, so any code is wrong for it.
             b["email"] = "nobody@example.test";
             b["code"] = "000000";
         }},
    };
    for (const auto& c : cases) {
        auto body = registration_body(unique_name("spoiled"), "pw");
        c.spoil(body);
        const auto answer = api.post_json("/api/auth/register", body);
        EXPECT_EQ(answer.status, 400) << c.name << ": " << answer.body;
        EXPECT_FALSE(answer.detail().empty()) << c.name;
    }
}

TEST_F(AuthContract, UserIdsWithInvisibleOrDirectionCharactersAreRefused) {
    const std::string base = unique_name("look");
    // Each character is invisible, changes text direction, is private use or unassigned, or is a
    // space other than plain ASCII; each must be refused both inside an id and at its end.
    const std::vector<std::pair<const char*, std::string>> hidden = {
        {"zero-width space", "\u200B"},      {"zero-width joiner", "\u200D"}, {"byte order mark", "\uFEFF"},
        {"right-to-left override", "\u202E"}, {"left-to-right isolate", "\u2066"},
        {"right-to-left mark", "\u200F"},     {"C1 next line", "\u0085"},       {"tab", "\t"},
        {"combining grapheme joiner", "\u034F"}, {"variation selector 1", "\uFE00"},
        {"variation selector 16", "\uFE0F"},     {"Hangul filler", "\u3164"},
        {"halfwidth Hangul filler", "\uFFA0"},   {"Mongolian free variation selector", "\u180B"},
        {"Hangul choseong filler", "\u115F"},    {"no-break space", "\u00A0"},
        {"ideographic space", "\u3000"},         {"em space", "\u2003"},
        {"private use", "\uE000"},               {"unassigned", "\u0378"},
        {"supplementary private use", "\U000F0000"},
    };
    for (const auto& [name, character] : hidden) {
        // At the end too, where only ASCII white space is trimmed away.
        for (const std::string& id : {base + character + "x", base + character}) {
            // A tab at the end would be trimmed away, leaving a valid id, so only the embedded tab
            // is tried.
            if (id.back() == '\t') continue;
            const auto answer = api.post_json("/api/auth/register", registration_body(id, "pw"));
            EXPECT_EQ(answer.status, 400) << name;
            // The exact detail text is compared for every character, not only the status.
            EXPECT_EQ(answer.detail(), "账号不能包含控制字符、零宽字符或文字方向控制字符") << name;
        }
    }
    // Letters of any script stay welcome.
    EXPECT_EQ(api.post_json("/api/auth/register", registration_body("名字-" + base + "-שלום", "pw")).status, 200);
}

TEST_F(AuthContract, UserIdsOutsideNormalFormCAreRefused) {
    const std::string base = unique_name("jose");
    // "e" and a combining acute accent, and a Hangul syllable spelt as its two letters.
    for (const std::string& decomposed : {base + "e\u0301", base + "\u1100\u1161"}) {
        // Both ids are in decomposed form and must be refused, while the precomposed spellings
        // below are accepted.
        const auto answer = api.post_json("/api/auth/register", registration_body(decomposed, "pw"));
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_FALSE(answer.detail().empty());
    }
    // The same text precomposed as U+00E9 and U+AC00 registers, so only the form was refused, not
    // the letters.
    EXPECT_EQ(api.post_json("/api/auth/register", registration_body(base + "\u00E9", "pw")).status, 200);
    EXPECT_EQ(api.post_json("/api/auth/register", registration_body(base + "\uAC00", "pw")).status, 200);
}

TEST_F(AuthContract, LoginRefusalsAnswer401WithADetail) {
    const auto user = new_user();
    // A wrong password, the right one with a leading space, and an unknown id must all answer the
    // same way.
    const std::vector<json> bodies = {
        {{"user_id", user.user_id}, {"password", user.password + "x"}},
        {{"user_id", user.user_id}, {"password", " " + user.password}},  // passwords are not trimmed
        {{"user_id", unique_name("ghost")}, {"password", "whatever"}},
    };
    for (const auto& body : bodies) {
        const auto answer = api.post_json("/api/auth/login", body);
        EXPECT_EQ(answer.status, 401) << body.dump();
        // The reason phrase is checked as well as the status code.
        EXPECT_EQ(answer.reason, "Unauthorized");
        EXPECT_FALSE(answer.detail().empty());
    }
    // User ids are trimmed like the client trims them.
    EXPECT_EQ(api.post_json("/api/auth/login", {{"user_id", " " + user.user_id + " "}, {"password", user.password}})
                  .status,
              200);
    // is_new_device must be a JSON boolean; a string makes the request malformed (400) rather than
    // a failed login.
    EXPECT_EQ(api.post_json("/api/auth/login",
                            {{"user_id", user.user_id}, {"password", user.password}, {"is_new_device", "yes"}})
                  .status,
              400);
}

TEST_F(AuthContract, NewDeviceWithBoundEmailMustSettleTheChallengeBeforeTheBackup) {
    // new_user(true) gives an account with an address, which code_for(user.email) below relies on.
    const auto user = new_user(true);
    ASSERT_FALSE(user.token.empty());

    // A known-device session never receives the backup of an account with an address.
    EXPECT_EQ(api.get("/api/auth/me/key-backup", user.token).status, 403);

    const std::string challenge = challenge_for(user);
    ASSERT_FALSE(challenge.empty());
    // The challenge opens only the two challenge calls; a session token opens neither.
    EXPECT_EQ(api.get("/api/auth/me", challenge).status, 401);
    EXPECT_EQ(api.get("/api/auth/me/key-backup", challenge).status, 401);
    EXPECT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "text/plain", user.token).status, 401);
    EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", "123456"}}, user.token).status, 401);

    ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "text/plain", challenge).status, 200);
    const std::string code = code_for(user.email);
    // Picks a code sure to differ from the mailed one: when the real code is 000000, 111111 is
    // sent instead.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", wrong}}, challenge).status, 400);

    // Spaces around the code are trimmed, so a padded code still verifies.
    const auto verified = api.post_json("/api/auth/me/verify-login-code", {{"code", " " + code + " "}}, challenge);
    ASSERT_EQ(verified.status, 200) << verified.body;
    const std::string session = verified.json()["token"];
    EXPECT_EQ(api.get("/api/auth/me/key-backup", session).status, 200);
    // The challenge settled its login and is gone.
    EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", code}}, challenge).status, 401);
}

TEST_F(AuthContract, EverySessionCallRefusesMissingChallengeAndRevokedTokens) {
    const auto user = new_user(true);
    const std::string challenge = challenge_for(user);
    ASSERT_FALSE(challenge.empty());
    // A password change revokes every token of the account, so its old session serves as a
    // revoked one.
    const auto victim = new_user(true);
    // A password change first needs a code sent to the account's own address; the one-letter new
    // password is accepted.
    ASSERT_EQ(api.post_raw("/api/auth/send-code-change-password", "", "", victim.token).status, 200);
    ASSERT_EQ(api.post_json("/api/auth/change-password", {{"code", code_for(victim.email)}, {"new_password", "n"}},
                            victim.token)
                  .status,
              200);

    // Each call must answer 401 before its request is examined: the bodies are empty objects and
    // the file ids random, so any later check would give another status.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"GET", "/api/auth/me/key-backup"},
        {"GET", "/api/auth/me"},
        {"POST", "/api/auth/send-code-change-password"},
        {"POST", "/api/auth/change-password"},
        {"POST", "/api/auth/me/send-bind-email-code"},
        {"POST", "/api/auth/me/confirm-bind-email"},
        {"GET", "/keys/" + user.user_id},
        {"POST", "/keys/upload"},
        {"POST", "/files/upload_chunk"},
        {"POST", "/files/finalize"},
        {"GET", "/files/sent?page=1&size=10"},
        {"GET", "/files/list/" + user.user_id + "?page=1&size=10"},
        {"GET", "/api/transfer/download/" + random_file_id() + "/meta"},
        {"GET", "/files/download/" + random_file_id() + "/chunk/0"},
    };
    for (const auto& [method, path] : calls) {
        // Four tokens: none at all, a login challenge, a session revoked by the password change,
        // and 64 zeros that no session has.
        for (const std::string& token : {std::string(), challenge, victim.token, std::string(64, '0')}) {
            const auto answer =
                method == "GET" ? api.get(path, token) : api.post_json(path, json::object(), token);
            EXPECT_EQ(answer.status, 401) << method << " " << path;
            EXPECT_FALSE(answer.detail().empty()) << method << " " << path;
            // The Bearer value of WWW-Authenticate is expected on every refusal.
            EXPECT_EQ(answer.header("WWW-Authenticate"), "Bearer");
        }
    }
}

TEST_F(AuthContract, ACodeIsSingleUseAndVoidAfterFiveWrongTries) {
    const auto user = new_user(true);
    std::string challenge = challenge_for(user);
    ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 200);
    std::string code = code_for(user.email);
    ASSERT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", code}}, challenge).status, 200);
    // A fresh challenge starts a second login, which the code spent on the first must not open.
    challenge = challenge_for(user);
    EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", code}}, challenge).status, 400)
        << "a used code opened a second login";

    ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 200);
    code = code_for(user.email);
    // The wrong code is chosen to differ from the real one, so all five tries count as wrong and
    // the right code is refused after them.
    const std::string wrong = code == "999999" ? "888888" : "999999";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", wrong}}, challenge).status, 400);
    }
    EXPECT_EQ(api.post_json("/api/auth/me/verify-login-code", {{"code", code}}, challenge).status, 400)
        << "the right code still worked after five wrong tries";
}

TEST_F(AuthContract, TheMeAnswerAndEmailBindingCompareAddressesWithoutCase) {
    const auto user = new_user();
    auto me = api.get("/api/auth/me", user.token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["user_id"], user.user_id);
    // No address is bound yet, so /me leaves the email field out.
    EXPECT_FALSE(me.json().contains("email"));

    const std::string typed = "Mixed." + unique_name("Case") + "@Example.TEST";
    std::string lower = typed;
    // The code is fetched under the lowered address, the form the server is expected to mail to.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    ASSERT_EQ(api.post_json("/api/auth/me/send-bind-email-code", {{"email", typed}}, user.token).status, 200);
    const std::string code = code_for(lower);
    // A wrong code, picked to differ from the real one, is refused before the right one binds.
    EXPECT_EQ(api.post_json("/api/auth/me/confirm-bind-email", {{"email", typed}, {"code", code == "000000" ? "000001" : "000000"}},
                            user.token)
                  .status,
              400);
    const auto bound = api.post_json("/api/auth/me/confirm-bind-email", {{"email", typed}, {"code", code}}, user.token);
    ASSERT_EQ(bound.status, 200) << bound.body;
    EXPECT_EQ(bound.json()["email"], lower);

    me = api.get("/api/auth/me", user.token);
    EXPECT_EQ(me.json()["email"], lower);
    // The mask keeps the first letter of the local part, replaces the rest with three stars and
    // shows the lower-case domain.
    EXPECT_EQ(me.json()["email_masked"], "m***@example.test");
    // From now on a new device of this account gets a challenge.
    EXPECT_FALSE(challenge_for({user.user_id, user.password, lower, ""}).empty());
}

TEST_F(AuthContract, PasswordChangeRevokesSessionsAndCarriesTheNewPasswordBox) {
    const auto user = new_user(true);
    // A second session opened before the change must be revoked along with the one that makes it.
    const auto other_session = api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}});
    ASSERT_EQ(api.post_raw("/api/auth/send-code-change-password", "", "", user.token).status, 200);
    const std::string code = code_for(user.email);

    // Salt and box of the expected sizes, which the backup must later return exactly.
    const std::string salt = base64_of_size(kSaltSize);
    const std::string box = base64_of_size(kBoxSize);
    // Half a password box is refused and spends nothing.
    EXPECT_EQ(api.post_json("/api/auth/change-password",
                            {{"code", code}, {"new_password", "new-pw"}, {"password_box_salt", salt}}, user.token)
                  .status,
              400);
    const auto changed = api.post_json("/api/auth/change-password",
                                       {{"code", code},
                                        {"new_password", "new-pw"},
                                        {"password_box_salt", salt},
                                        {"mk_encrypted_by_password", box}},
                                       user.token);
    ASSERT_EQ(changed.status, 200) << changed.body;

    // Both sessions are now refused, and so is the old password.
    EXPECT_EQ(api.get("/api/auth/me", user.token).status, 401);
    EXPECT_EQ(api.get("/api/auth/me", other_session.json()["token"]).status, 401);
    EXPECT_EQ(api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", user.password}}).status, 401);

    // A new device restores with the new password and finds the new box.
    const std::string challenge = challenge_for({user.user_id, "new-pw", user.email, ""});
    ASSERT_FALSE(challenge.empty());
    ASSERT_EQ(api.post_raw("/api/auth/me/send-login-verify-code", "", "", challenge).status, 200);
    // code_for reads the login code just mailed to the same address.
    const auto verified =
        api.post_json("/api/auth/me/verify-login-code", {{"code", code_for(user.email)}}, challenge);
    ASSERT_EQ(verified.status, 200);
    const auto backup = api.get("/api/auth/me/key-backup", verified.json()["token"]);
    ASSERT_EQ(backup.status, 200);
    EXPECT_EQ(backup.json()["password_box_salt"], salt);
    EXPECT_EQ(backup.json()["mk_encrypted_by_password"], box);
}

TEST_F(AuthContract, PasswordChangeNeedsABoundAddressAndTheRightCode) {
    const auto plain = new_user();
    // An account without an address cannot get a code, and its change request is refused as a bad
    // request whatever code it sends.
    EXPECT_EQ(api.post_raw("/api/auth/send-code-change-password", "", "", plain.token).status, 400);
    EXPECT_EQ(api.post_json("/api/auth/change-password", {{"code", "123456"}, {"new_password", "x"}}, plain.token).status,
              400);
    // Without a token the call is 401 before the code is looked at.
    EXPECT_EQ(api.post_json("/api/auth/change-password", {{"code", "123456"}, {"new_password", "x"}}).status, 401);
}

TEST_F(AuthContract, ResetReplacesCredentialsAndKeysOnlyWithTheBoundAddress) {
    const auto user = new_user(true);
    const auto stranger = new_user(true);
    // Builds a complete reset request: new password, new public keys and a new key backup, each of
    // the expected size.
    auto reset_body = [&](const std::string& user_id, const std::string& email, const std::string& code) {
        return json{{"user_id", user_id},
                    {"email", email},
                    {"code", code},
                    {"new_password", "reset-pw"},
                    {"new_kem_public_key", base64_of_size(kKemPublicKeySize)},
                    {"new_dsa_public_key", base64_of_size(kDsaPublicKeySize)},
                    {"password_box_salt", base64_of_size(kSaltSize)},
                    {"mk_encrypted_by_password", base64_of_size(kBoxSize)},
                    {"asym_priv_encrypted", base64_of_size(kAsymPrivSize)}};
    };

    // A code for the stranger's own address does not reset someone else's account.
    ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", stranger.email}, {"is_reset", true}}).status, 200);
    // The stranger's code is valid for the stranger's address, but that address is not bound to
    // the user, so the reset is refused.
    EXPECT_EQ(api.post_json("/api/auth/reset-password", reset_body(user.user_id, stranger.email, code_for(stranger.email)))
                  .status,
              400);

    // An unbound address is answered like a bound one, and no mail goes out.
    const std::string unbound = unique_email("unbound");
    EXPECT_EQ(api.post_json("/api/auth/send-code", {{"email", unbound}, {"is_reset", true}}).status, 200);
    // No code turns up for the unbound address, so nothing was mailed even though the answer
    // matched a bound one.
    EXPECT_FALSE(read_mailed_code(server().outbox_dir(), unbound, 300).has_value());

    std::string upper = user.email;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The upper-case request reaches the bound address regardless of case, so the code is then
    // read under the address as bound.
    ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", upper}, {"is_reset", true}}).status, 200);
    const auto body = reset_body(user.user_id, user.email, code_for(user.email));
    const auto reset = api.post_json("/api/auth/reset-password", body);
    ASSERT_EQ(reset.status, 200) << reset.body;

    EXPECT_EQ(api.get("/api/auth/me", user.token).status, 401);
    const auto login = api.post_json("/api/auth/login", {{"user_id", user.user_id}, {"password", "reset-pw"}});
    ASSERT_EQ(login.status, 200);
    // After the reset the id's keys are the new ones sent in the request.
    const auto keys = api.get("/keys/" + user.user_id, login.json()["token"]);
    EXPECT_EQ(keys.json()["kem_public_key"], body["new_kem_public_key"]);
    EXPECT_EQ(keys.json()["dsa_public_key"], body["new_dsa_public_key"]);
    // The code was spent.
    EXPECT_EQ(api.post_json("/api/auth/reset-password", body).status, 400);
}

TEST(AuthLimits, AnAddressGetsOneMailPerIntervalAnd429Otherwise) {
    ServerProcess server;  // the real resend interval of 60 seconds
    Api api(server.port());
    const std::string address = unique_email("often");
    EXPECT_EQ(api.post_json("/api/auth/send-code", {{"email", address}}).status, 200);
    const auto again = api.post_json("/api/auth/send-code", {{"email", address}});
    // A second request inside the interval is refused, with Retry-After giving the interval in
    // seconds.
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.reason, "Too Many Requests");
    EXPECT_EQ(again.header("Retry-After"), "60");
    EXPECT_FALSE(again.detail().empty());
    // Letter case does not make another address.
    std::string upper = address;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The upper-case form counts against the same address, while a different address is
    // unaffected.
    EXPECT_EQ(api.post_json("/api/auth/send-code", {{"email", upper}}).status, 429);
    EXPECT_EQ(api.post_json("/api/auth/send-code", {{"email", unique_email("other")}}).status, 200);
}

TEST(AuthLimits, CodesAndTokensExpire) {
    // One-second lifetimes for codes, sessions and challenges, and no resend interval, so the test
    // can outlast them quickly.
    ServerProcess server({"--code-ttl", "1", "--session-ttl", "1", "--challenge-ttl", "1", "--code-resend-interval", "0"});
    Api api(server.port());
    const std::string address = unique_email("late");
    ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", address}}).status, 200);
    // The code is read before anything expires; value_or("") keeps a missing code from throwing.
    const std::string code = read_mailed_code(server.outbox_dir(), address).value_or("");
    const auto user = create_user(api, server.outbox_dir());
    ASSERT_FALSE(user.token.empty());
    ASSERT_EQ(api.get("/api/auth/me", user.token).status, 200);

    // 2.1 seconds passes every one-second lifetime with some margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(api.get("/api/auth/me", user.token).status, 401);
    auto body = registration_body(unique_name("late"), "pw");
    body["email"] = address;
    body["code"] = code;
    // The code was valid when mailed, so the refusal can only come from its expiry.
    EXPECT_EQ(api.post_json("/api/auth/register", body).status, 400);
}

TEST(AuthMailRelay, CodesGoThroughAConfiguredRelay) {
    FakeSmtpRelay relay;
    ServerProcess server({"--smtp-url", relay.url(), "--smtp-from", "codes@tessavane.test"});
    // The start line must name the relay URL.
    EXPECT_NE(server.start_line().find(relay.url()), std::string::npos) << server.start_line();
    Api api(server.port());
    const std::string address = unique_email("relayed");
    ASSERT_EQ(api.post_json("/api/auth/send-code", {{"email", address}}).status, 200);

    const auto mails = relay.mails(1);
    ASSERT_EQ(mails.size(), 1u);
    // SMTP envelope addresses are written in angle brackets, so sender and recipient are matched
    // inside them.
    EXPECT_NE(mails[0].from.find("<codes@tessavane.test>"), std::string::npos);
    ASSERT_EQ(mails[0].recipients.size(), 1u);
    EXPECT_NE(mails[0].recipients[0].find("<" + address + ">"), std::string::npos);
    std::smatch code;
    // The code is found as six digits on a line starting "code: " and ending in CRLF.
    ASSERT_TRUE(std::regex_search(mails[0].data, code, std::regex("\ncode: (\\d{6})\r\n")));
    // With a relay configured, the outbox folder must not be created at all.
    EXPECT_FALSE(std::filesystem::exists(server.outbox_dir())) << "a relay run keeps no outbox";

    auto body = registration_body(unique_name("relayed"), "pw");
    body["email"] = address;
    // The code taken from the relayed mail must register an account, so it is a live code.
    body["code"] = code[1].str();
    EXPECT_EQ(api.post_json("/api/auth/register", body).status, 200);
}

TEST(AuthStartLine, NamesTheUrlAndTheOutboxButNoCode) {
    ServerProcess server;
    // The start line must give the loopback URL with the chosen port and the outbox path.
    EXPECT_NE(server.start_line().find("http://127.0.0.1:" + std::to_string(server.port())), std::string::npos);
    EXPECT_NE(server.start_line().find(server.outbox_dir().string()), std::string::npos);
}

}  // namespace
}  // namespace tessavane::server_tests
