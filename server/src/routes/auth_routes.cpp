#include "routes/auth_routes.h"

#include "accounts/account_store.h"
#include "accounts/key_sizes.h"
#include "auth/client_group.h"
#include "codec/identifiers.h"
#include "http/bearer_auth.h"
#include "http/json_body.h"
#include "mail/address_change_mail.h"
#include "routes/code_delivery.h"
#include "routes/route_handler.h"
#include "support/clock.h"

namespace tessavane::server {

namespace {

using nlohmann::json;
using Request = HttpRequest;

constexpr std::size_t kMaxCodeBytes = 16;

Result<std::string> read_user_id(const JsonBody& body, std::string_view name) {
    auto text = body.text(name, kMaxUserIdBytes, true);
    if (!text.ok()) return text.error();
    if (is_valid_utf8(text.value()) && has_hidden_characters(text.value())) {
        return bad_request("账号不能包含控制字符、零宽字符或文字方向控制字符");
    }
    if (!is_valid_user_id(text.value())) {
        return bad_request("账号格式不正确：须为 1 到 64 个字符，不含斜杠和控制字符");
    }
    if (!is_nfc(text.value())) {
        return bad_request("账号须使用 Unicode 标准组合形式（NFC）：同一个字符只能有一种写法");
    }
    return text;
}

Result<std::string> read_password(const JsonBody& body, std::string_view name) {
    // Passwords are used exactly as typed: no trimming.
    return body.text(name, kMaxPasswordBytes);
}

Result<std::string> read_email(const JsonBody& body, std::string_view name) {
    auto text = body.text(name, kMaxEmailBytes + 64, true);
    if (!text.ok()) return text.error();
    auto email = normalize_email(text.value());
    if (!email) return bad_request("邮箱格式不正确");
    return std::move(*email);
}

Result<std::string> read_code(const JsonBody& body) { return body.text("code", kMaxCodeBytes, true); }

json session_answer(const Account& account, const IssuedToken& token) {
    return json{{"token", token.token},
                {"token_type", "bearer"},
                {"expires_in", token.expires_in},
                {"user_id", account.user_id}};
}

json sent_answer(ServerContext& ctx) {
    return json{{"message", "验证码已发送"},
                {"expires_in", ctx.codes.policy().lifetime_seconds},
                {"resend_after", ctx.codes.policy().resend_interval_seconds}};
}

// The account a live token belongs to; 401 when it is gone.
Result<Account> account_of(ServerContext& ctx, const TokenHolder& holder) {
    auto account = ctx.db.read([&](Database::Connection& c) { return account_store::find(c, holder.user_ref); });
    if (!account) return unauthorized("未登录或登录已过期，请重新登录");
    return std::move(*account);
}

// A request member that carries key material, and where in AccountKeys it goes.
struct KeyField {
    const char* name;
    Bytes AccountKeys::*member;
    std::size_t size;
};

// Every key field is required; they are checked in the order given.
template <std::size_t N>
Result<AccountKeys> read_account_keys(const JsonBody& body, const KeyField (&fields)[N]) {
    AccountKeys keys;
    for (const KeyField& field : fields) {
        auto bytes = body.base64(field.name, field.size);
        if (!bytes.ok()) return bytes.error();
        keys.*field.member = std::move(bytes.value());
    }
    return keys;
}

constexpr KeyField kRegisterKeyFields[] = {
    {"kem_public_key", &AccountKeys::kem_public_key, kKemPublicKeySize},
    {"dsa_public_key", &AccountKeys::dsa_public_key, kDsaPublicKeySize},
    {"asym_priv_encrypted", &AccountKeys::asym_priv_encrypted, kAsymPrivSize},
    {"password_box_salt", &AccountKeys::password_box_salt, kPasswordBoxSaltSize},
    {"mk_encrypted_by_password", &AccountKeys::mk_encrypted_by_password, kPasswordBoxSize},
};

constexpr KeyField kResetKeyFields[] = {
    {"new_kem_public_key", &AccountKeys::kem_public_key, kKemPublicKeySize},
    {"new_dsa_public_key", &AccountKeys::dsa_public_key, kDsaPublicKeySize},
    {"password_box_salt", &AccountKeys::password_box_salt, kPasswordBoxSaltSize},
    {"mk_encrypted_by_password", &AccountKeys::mk_encrypted_by_password, kPasswordBoxSize},
    {"asym_priv_encrypted", &AccountKeys::asym_priv_encrypted, kAsymPrivSize},
};

// POST /api/auth/send-code
Result<json> send_register_or_reset_code(ServerContext& ctx, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto email = read_email(body.value(), "email");
    if (!email.ok()) return email.error();
    auto is_reset = body.value().boolean("is_reset", false);
    if (!is_reset.ok()) return is_reset.error();

    if (is_reset.value()) {
        // Only an address that an account holds receives a reset code; the answer is the same
        // either way, so the call does not reveal which addresses are bound.
        const bool bound = ctx.db.read(
            [&](Database::Connection& c) { return account_store::any_with_email(c, email.value()); });
        auto sent = send_code(ctx, {.purpose = CodePurpose::reset_password,
                                    .subject = email.value(),
                                    .address = email.value(),
                                    .deliver = bound,
                                    .stranger_address = req.remote_address});
        if (!sent.ok()) return sent.error();
    } else {
        auto sent = send_code(ctx, {.purpose = CodePurpose::register_account,
                                    .subject = email.value(),
                                    .address = email.value(),
                                    .stranger_address = req.remote_address});
        if (!sent.ok()) return sent.error();
    }
    return sent_answer(ctx);
}

// POST /api/auth/register
Result<json> register_account(ServerContext& ctx, const Request& req) {
    // Every try counts, a taken id and a malformed body too, and first of all, so that one
    // client can neither keep the password hashes busy nor list the ids in use, and a refusal
    // costs next to nothing.
    const auto wait =
        ctx.rates.take({{"register:" + client_group(req.remote_address), ctx.accounts.registrations_per_address}});
    if (wait > 0) return wait_refusal("注册次数过多", wait);

    auto body_result = JsonBody::parse(req);
    if (!body_result.ok()) return body_result.error();
    const JsonBody& body = body_result.value();

    auto user_id = read_user_id(body, "user_id");
    if (!user_id.ok()) return user_id.error();
    auto password = read_password(body, "password");
    if (!password.ok()) return password.error();

    auto keys = read_account_keys(body, kRegisterKeyFields);
    if (!keys.ok()) return keys.error();

    auto email_text = body.optional_text("email", kMaxEmailBytes + 64, true);
    if (!email_text.ok()) return email_text.error();
    std::optional<std::string> email;
    std::string code;
    if (email_text.value()) {
        email = normalize_email(*email_text.value());
        if (!email) return bad_request("邮箱格式不正确");
        auto read = read_code(body);
        if (!read.ok()) return read.error();
        code = std::move(read.value());
    }

    // A taken id is reported before the code is spent, and without a hash.
    const bool taken =
        ctx.db.read([&](Database::Connection& c) { return account_store::is_taken(c, user_id.value()); });
    if (taken) return bad_request("账号已存在，请直接登录");

    if (email) {
        auto accepted =
            accept_code(ctx, {CodePurpose::register_account, *email, "email:" + *email, req.remote_address}, code);
        if (!accepted.ok()) return accepted.error();
        if (!accepted.value()) return bad_request("邮箱验证码错误或已过期");
    }

    auto hash = ctx.passwords.hash(password.value(), {ascii_lower(user_id.value()), req.remote_address});
    if (!hash.ok()) return hash.error();
    auto created = ctx.db.transaction([&](Database::Connection& c) {
        return account_store::create(c, user_id.value(), hash.value(), email, keys.value());
    });
    if (!created) return bad_request("账号已存在，请直接登录");
    return json{{"user_id", user_id.value()}, {"message", "注册成功"}};
}

// The right passwords of one account, and of one client address, that an hour allows: every
// login costs a password hash, and those that succeed are not held back by the failure counts.
std::vector<RateKey> sign_in_budget(const ServerContext& ctx, const std::string& account, const Request& req) {
    return {{"sign-in:account:" + account, ctx.accounts.logins_per_account},
            {"sign-in:client:" + client_group(req.remote_address), ctx.accounts.logins_per_address}};
}

// POST /api/auth/login
Result<json> login(ServerContext& ctx, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto user_id = body.value().text("user_id", kMaxUserIdBytes, true);
    if (!user_id.ok()) return user_id.error();
    auto password = read_password(body.value(), "password");
    if (!password.ok()) return password.error();
    auto is_new_device = body.value().boolean("is_new_device", false);
    if (!is_new_device.ok()) return is_new_device.error();

    // Ids differ from each other in more than letter case, so guesses at one account count
    // together however they are spelt.
    const std::string account_name = ascii_lower(user_id.value());
    // Every try takes from the budget before its hash, so that tries in parallel cannot pass
    // it; only a right password keeps what it took (wrong ones count as failures instead).
    const auto budget = sign_in_budget(ctx, account_name, req);
    if (const auto wait = ctx.rates.take(budget); wait > 0) return wait_refusal("登录次数过多", wait);
    // A caller past its share of the hashes is refused before its try costs database writes.
    const HashCaller caller{account_name, req.remote_address};
    if (auto room = ctx.passwords.room_for(caller); !room.ok()) {
        ctx.rates.give_back(budget);
        return room.error();
    }
    const FailureKeys keys("login", account_name, req.remote_address);
    const auto wait = ctx.db.transaction([&](Database::Connection& c) { return ctx.failures.begin_try(c, keys); });
    if (wait > 0) {
        ctx.rates.give_back(budget);
        return wait_refusal("登录失败次数过多", wait);
    }

    auto account = ctx.db.read([&](Database::Connection& c) { return account_store::find(c, user_id.value()); });
    Result<bool> verified = false;
    if (account) {
        verified = ctx.passwords.verify(account->password_hash, password.value(), caller);
    } else if (auto spent = ctx.passwords.verify_nothing(password.value(), caller); !spent.ok()) {
        verified = spent.error();
    }
    if (!verified.ok() || !verified.value()) ctx.rates.give_back(budget);
    if (!verified.ok()) {
        // The password was never checked: the try is neither a failure nor a success.
        ctx.db.transaction([&](Database::Connection& c) {
            ctx.failures.try_undecided(c, keys);
            return 0;
        });
        return verified.error();
    }
    if (!verified.value()) return unauthorized("账号或密码错误");
    const std::int64_t signed_in_at = unix_now();
    ctx.db.transaction([&](Database::Connection& c) {
        ctx.failures.try_succeeded(c, keys);
        return 0;
    });

    if (is_new_device.value() && account->email) {
        // A device without the keys must prove the bound address before it gets a session.
        auto challenge = ctx.db.transaction([&](Database::Connection& c) {
            return ctx.tokens.issue(c, account->ref, TokenKind::login_challenge, false, signed_in_at);
        });
        return json{{"login_challenge_token", challenge.token},
                    {"token_type", "login_challenge"},
                    {"expires_in", challenge.expires_in}};
    }
    auto session = ctx.db.transaction([&](Database::Connection& c) {
        return ctx.tokens.issue(c, account->ref, TokenKind::session, false, signed_in_at);
    });
    return session_answer(*account, session);
}

// GET /api/auth/me/key-backup
Result<json> key_backup(ServerContext& ctx, const TokenHolder& holder, const Request&) {
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();
    // The client itself says whether it is a new device, so the backup goes only to sessions
    // that proved the bound address (or to accounts that have none).
    if (account.email && !holder.email_verified) {
        return forbidden("请先通过新设备邮箱验证后再取回密钥备份");
    }
    return json{{"password_box_salt", encode_base64(account.keys.password_box_salt)},
                {"mk_encrypted_by_password", encode_base64(account.keys.mk_encrypted_by_password)},
                {"asym_priv_encrypted", encode_base64(account.keys.asym_priv_encrypted)}};
}

// POST /api/auth/me/send-login-verify-code
Result<json> send_login_code(ServerContext& ctx, const TokenHolder& holder, const Request&) {
    auto found = account_of(ctx, holder);
    if (!found.ok() || !found.value().email) return bad_request("账号未绑定邮箱，无法发送验证码");
    const Account& account = found.value();
    auto sent = send_code(ctx, {.purpose = CodePurpose::login_verify,
                                .subject = user_subject(account.ref),
                                .address = *account.email,
                                .account_ref = account.ref});
    if (!sent.ok()) return sent.error();
    return sent_answer(ctx);
}

// POST /api/auth/me/verify-login-code
Result<json> verify_login_code(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto code = read_code(body.value());
    if (!code.ok()) return code.error();
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();

    const std::string subject = user_subject(account.ref);
    auto accepted = accept_code(ctx, {CodePurpose::login_verify, subject, subject, req.remote_address}, code.value());
    if (!accepted.ok()) return accepted.error();
    if (!accepted.value()) return bad_request("验证码错误或已过期");
    const std::string challenge = bearer_token(req);
    auto session = ctx.db.transaction([&](Database::Connection& c) {
        ctx.tokens.revoke(c, challenge);  // a challenge settles one login only
        return ctx.tokens.issue(c, account.ref, TokenKind::session, true, holder.signed_in_at);
    });
    return session_answer(account, session);
}

// POST /api/auth/reset-password
Result<json> reset_password(ServerContext& ctx, const Request& req) {
    auto body_result = JsonBody::parse(req);
    if (!body_result.ok()) return body_result.error();
    const JsonBody& body = body_result.value();

    auto user_id = body.text("user_id", kMaxUserIdBytes, true);
    if (!user_id.ok()) return user_id.error();
    auto email = read_email(body, "email");
    if (!email.ok()) return email.error();
    auto code = read_code(body);
    if (!code.ok()) return code.error();
    auto password = read_password(body, "new_password");
    if (!password.ok()) return password.error();

    auto keys = read_account_keys(body, kResetKeyFields);
    if (!keys.ok()) return keys.error();

    // The code proves the address first; only then is the account compared with it, so the
    // call cannot be used to learn which address belongs to which account.
    auto accepted = accept_code(
        ctx, {CodePurpose::reset_password, email.value(), "email:" + email.value(), req.remote_address}, code.value());
    if (!accepted.ok()) return accepted.error();
    if (!accepted.value()) return bad_request("验证码错误或已过期");
    auto account = ctx.db.read([&](Database::Connection& c) { return account_store::find(c, user_id.value()); });
    if (!account || account->email != email.value()) return bad_request("账号与绑定邮箱不匹配");

    auto hash = ctx.passwords.hash(password.value(), {ascii_lower(account->user_id), req.remote_address});
    if (!hash.ok()) return hash.error();
    ctx.db.transaction([&](Database::Connection& c) {
        account_store::replace_credentials(c, account->ref, hash.value(), keys.value());
        ctx.tokens.revoke_all(c, account->ref);
        return 0;
    });
    return json{{"message", "密码已重置，请使用新密码登录"}};
}

// GET /api/auth/me
Result<json> me(ServerContext& ctx, const TokenHolder& holder, const Request&) {
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();
    json answer{{"user_id", account.user_id}};
    if (account.email) {
        answer["email"] = *account.email;
        answer["email_masked"] = mask_email(*account.email);
    }
    return answer;
}

// POST /api/auth/send-code-change-password
Result<json> send_change_password_code(ServerContext& ctx, const TokenHolder& holder, const Request&) {
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();
    if (!account.email) return bad_request("账号未绑定邮箱，无法发送验证码，请先绑定邮箱");
    auto sent = send_code(ctx, {.purpose = CodePurpose::change_password,
                                .subject = user_subject(account.ref),
                                .address = *account.email,
                                .account_ref = account.ref});
    if (!sent.ok()) return sent.error();
    return sent_answer(ctx);
}

// POST /api/auth/change-password
Result<json> change_password(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto body_result = JsonBody::parse(req);
    if (!body_result.ok()) return body_result.error();
    const JsonBody& body = body_result.value();

    auto code = read_code(body);
    if (!code.ok()) return code.error();
    auto password = read_password(body, "new_password");
    if (!password.ok()) return password.error();
    // The password box may come along, sealed under the new password, so that a new device
    // can still restore the keys after the change.
    auto salt = body.optional_base64("password_box_salt", kPasswordBoxSaltSize);
    if (!salt.ok()) return salt.error();
    auto sealed = body.optional_base64("mk_encrypted_by_password", kPasswordBoxSize);
    if (!sealed.ok()) return sealed.error();
    if (salt.value().has_value() != sealed.value().has_value()) {
        return bad_request("password_box_salt 与 mk_encrypted_by_password 须同时提供");
    }
    std::optional<PasswordBox> box;
    if (salt.value()) box = PasswordBox{std::move(*salt.value()), std::move(*sealed.value())};

    const std::int64_t ref = holder.user_ref;
    auto accepted = accept_code(
        ctx, {CodePurpose::change_password, user_subject(ref), user_subject(ref), req.remote_address}, code.value());
    if (!accepted.ok()) return accepted.error();
    if (!accepted.value()) return bad_request("验证码错误或已过期");
    auto hash = ctx.passwords.hash(password.value(), {ascii_lower(holder.user_id), req.remote_address});
    if (!hash.ok()) return hash.error();
    ctx.db.transaction([&](Database::Connection& c) {
        account_store::set_password(c, ref, hash.value(), box);
        ctx.tokens.revoke_all(c, ref);
        return 0;
    });
    return json{{"message", "密码已修改，请重新登录"}};
}

// The code that binds `requested` is tied to the address bound when it was asked for, so a
// code mailed to a new address while none was bound cannot replace one bound since.
std::string bind_subject(const Account& account, const std::string& requested) {
    return user_subject(account.ref) + ":" + account.email.value_or("") + ">" + requested;
}

// A stolen session token alone must not move the account to the thief's mailbox (and from
// there to a password reset): binding or replacing an address needs a recent password.
Result<Done> check_recent_sign_in(const ServerContext& ctx, const TokenHolder& holder) {
    const std::int64_t window = ctx.accounts.recent_sign_in_seconds;
    if (unix_now() - holder.signed_in_at <= window) return Done{};
    const std::string span =
        window % 60 == 0 ? std::to_string(window / 60) + " 分钟" : std::to_string(window) + " 秒";
    return forbidden("登录已超过 " + span + "，请重新登录后再绑定邮箱");
}

// POST /api/auth/me/send-bind-email-code
Result<json> send_bind_email_code(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto email = read_email(body.value(), "email");
    if (!email.ok()) return email.error();
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();
    if (auto recent = check_recent_sign_in(ctx, holder); !recent.ok()) return recent.error();

    // A bound address is replaced only with a code sent to it: a password alone must not be
    // enough to move new-device codes, and with them the key backup, to another mailbox.
    const std::string subject = bind_subject(account, email.value());
    CodeSend send{.purpose = CodePurpose::bind_email,
                  .subject = subject,
                  .address = email.value(),
                  .account_ref = account.ref,
                  .to_unproven_address = true};
    if (account.email) {
        send.address = *account.email;
        send.requested_address = email.value();
        send.to_unproven_address = false;
    }
    auto sent = send_code(ctx, send);
    if (!sent.ok()) return sent.error();
    return sent_answer(ctx);
}

// POST /api/auth/me/confirm-bind-email
Result<json> confirm_bind_email(ServerContext& ctx, const TokenHolder& holder, const Request& req) {
    auto body = JsonBody::parse(req);
    if (!body.ok()) return body.error();
    auto email = read_email(body.value(), "email");
    if (!email.ok()) return email.error();
    auto code = read_code(body.value());
    if (!code.ok()) return code.error();
    auto found = account_of(ctx, holder);
    if (!found.ok()) return found.error();
    const Account& account = found.value();
    if (auto recent = check_recent_sign_in(ctx, holder); !recent.ok()) return recent.error();

    auto accepted = accept_code(ctx,
                                {CodePurpose::bind_email, bind_subject(account, email.value()),
                                 user_subject(account.ref), req.remote_address},
                                code.value());
    if (!accepted.ok()) return accepted.error();
    if (!accepted.value()) return bad_request("验证码错误或已过期");
    const std::optional<std::string> replaced =
        account.email && *account.email != email.value() ? account.email : std::nullopt;
    const std::string session = bearer_token(req);
    auto bound = ctx.db.transaction([&](Database::Connection& c) -> Result<Done> {
        // Another binding may have landed since the code was checked.
        auto now = account_store::find(c, account.ref);
        if (!now || now->email != account.email) return conflict("绑定邮箱已被修改，请重新获取验证码");
        account_store::set_email(c, account.ref, email.value());
        if (replaced) ctx.tokens.revoke_all_except(c, account.ref, session);
        return Done{};
    });
    if (!bound.ok()) return bound.error();
    if (replaced) {
        // The change stands even when the notice cannot be delivered.
        ctx.mail.post(compose_address_replaced_mail(*replaced, ctx.mail_from, account.user_id, email.value()),
                      account_sender(account.ref));
    }
    return json{{"email", email.value()}, {"email_masked", mask_email(email.value())}};
}

}  // namespace

void register_auth_routes(HttpServer& server, ServerContext& ctx) {
    server.Post("/api/auth/send-code", route(ctx, send_register_or_reset_code));
    server.Post("/api/auth/register", route(ctx, register_account));
    server.Post("/api/auth/login", route(ctx, login));
    server.Get("/api/auth/me/key-backup", session_route(ctx, key_backup));
    server.Post("/api/auth/me/send-login-verify-code",
                authenticated_route(ctx, TokenKind::login_challenge, send_login_code));
    server.Post("/api/auth/me/verify-login-code",
                authenticated_route(ctx, TokenKind::login_challenge, verify_login_code));
    server.Post("/api/auth/reset-password", route(ctx, reset_password));
    server.Get("/api/auth/me", session_route(ctx, me));
    server.Post("/api/auth/send-code-change-password", session_route(ctx, send_change_password_code));
    server.Post("/api/auth/change-password", session_route(ctx, change_password));
    server.Post("/api/auth/me/send-bind-email-code", session_route(ctx, send_bind_email_code));
    server.Post("/api/auth/me/confirm-bind-email", session_route(ctx, confirm_bind_email));
}

}  // namespace tessavane::server
