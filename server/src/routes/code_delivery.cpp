#include "routes/code_delivery.h"

#include "auth/client_group.h"
#include "auth/rate_limiter.h"
#include "mail/code_mail.h"

namespace tessavane::server {

namespace {

// The counts a mail is taken from: a stranger's per client address, an account's per account,
// and per destination for every mail that may reach an address nobody proved. A mail to an
// account's own bound address is never counted per destination, so that strangers' mails to
// it cannot hold back the owner's codes.
std::vector<RateKey> mail_counts(const ServerContext& ctx, const CodeSend& send) {
    std::vector<RateKey> keys;
    if (!send.stranger_address.empty()) {
        keys.push_back({"mail:client:" + client_group(send.stranger_address), ctx.accounts.code_mails_per_address});
    }
    if (send.account_ref != 0) {
        keys.push_back({"mail:account:" + std::to_string(send.account_ref), ctx.accounts.code_mails_per_account});
    }
    if (!send.stranger_address.empty() || send.to_unproven_address) {
        keys.push_back({"mail:to:" + send.address, ctx.accounts.code_mails_per_destination});
    }
    return keys;
}

std::string sender_of(const CodeSend& send) {
    return send.account_ref != 0 ? account_sender(send.account_ref) : "client:" + client_group(send.stranger_address);
}

}  // namespace

std::string account_sender(std::int64_t user_ref) { return "account:" + std::to_string(user_ref); }

// The counts are given back when the code cannot be issued or queued, so that only mails that
// go out use them up.
Result<Done> send_code(ServerContext& ctx, const CodeSend& send) {
    const auto counts = mail_counts(ctx, send);
    if (const auto wait = ctx.rates.take(counts); wait > 0) return wait_refusal("验证码发送次数过多", wait);
    auto code = ctx.db.transaction(
        [&](Database::Connection& c) { return ctx.codes.issue(c, send.purpose, send.subject, send.address); });
    if (!code.ok()) {
        ctx.rates.give_back(counts);
        return code.error();
    }
    if (!send.deliver) return Done{};

    if (!ctx.mail.post(compose_code_mail(send.address, ctx.mail_from, send.purpose, code.value(),
                                         ctx.codes.policy().lifetime_seconds, send.requested_address),
                       sender_of(send))) {
        ctx.db.transaction([&](Database::Connection& c) {
            ctx.codes.release_send_slot(c, send.purpose, send.address);
            return 0;
        });
        ctx.rates.give_back(counts);
        return service_unavailable("验证码邮件发送失败，请稍后再试");
    }
    return Done{};
}

Result<bool> accept_code(ServerContext& ctx, const CodeTry& attempt, std::string_view code) {
    const FailureKeys keys("code", attempt.account, attempt.client_address);
    const std::string client = client_group(attempt.client_address);
    return ctx.db.transaction([&](Database::Connection& c) -> Result<bool> {
        if (const auto wait = ctx.failures.begin_try(c, keys); wait > 0) {
            return wait_refusal("验证码错误次数过多", wait);
        }
        const bool accepted = ctx.codes.consume(c, attempt.purpose, attempt.subject, code, client);
        if (accepted) ctx.failures.try_succeeded(c, keys);
        return accepted;
    });
}

ApiError wait_refusal(std::string_view what, std::int64_t seconds) {
    const std::string wait =
        seconds >= 120 ? std::to_string((seconds + 59) / 60) + " 分钟" : std::to_string(seconds) + " 秒";
    return too_many_requests(std::string(what) + "，请 " + wait + "后再试", seconds);
}

std::string user_subject(std::int64_t user_ref) { return "user:" + std::to_string(user_ref); }

}  // namespace tessavane::server
