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

bool accept_code(ServerContext& ctx, CodePurpose purpose, std::string_view subject, std::string_view code) {
    return ctx.db.transaction([&](Database::Connection& c) { return ctx.codes.consume(c, purpose, subject, code); });
}

std::string user_subject(std::int64_t user_ref) { return "user:" + std::to_string(user_ref); }

}  // namespace tessavane::server
