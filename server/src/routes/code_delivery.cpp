#include "routes/code_delivery.h"

#include "mail/code_mail.h"

namespace tessavane::server {

Result<Done> send_code(ServerContext& ctx, CodePurpose purpose, std::string_view subject, const std::string& address,
                       bool deliver, const std::string& requested_address) {
    auto code = ctx.db.transaction(
        [&](Database::Connection& c) { return ctx.codes.issue(c, purpose, subject, address); });
    if (!code.ok()) return code.error();
    if (!deliver) return Done{};

    const MailMessage message =
        compose_code_mail(address, ctx.mail_from, purpose, code.value(), ctx.codes.policy().lifetime_seconds,
                          requested_address);
    auto delivered = ctx.mailer.deliver(message);
    if (!delivered.ok()) {
        ctx.db.transaction([&](Database::Connection& c) {
            ctx.codes.release_send_slot(c, address);
            return 0;
        });
        return delivered.error();
    }
    return Done{};
}

Result<bool> accept_code(ServerContext& ctx, const CodeTry& attempt, std::string_view code) {
    const FailureKeys keys{"code:" + attempt.account, "code:" + attempt.client_address};
    return ctx.db.transaction([&](Database::Connection& c) -> Result<bool> {
        if (const auto wait = ctx.failures.begin_try(c, keys); wait > 0) {
            return wait_refusal("验证码错误次数过多", wait);
        }
        const bool accepted = ctx.codes.consume(c, attempt.purpose, attempt.subject, code);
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
