/*
 * Builds the body of a code mail. It holds a prose line with the purpose and the lifetime, an
 * optional warning about a requested change of address, and then the marked lines for tools.
 * compose_mail wraps it, with purpose_name as the tag.
 */
#include "mail/code_mail.h"

namespace tessavane::server {

namespace {

std::string purpose_label(CodePurpose purpose) {
    switch (purpose) {
        case CodePurpose::register_account: return "注册账号";
        case CodePurpose::reset_password: return "重置密码";
        case CodePurpose::login_verify: return "新设备登录验证";
        case CodePurpose::change_password: return "修改密码";
        case CodePurpose::bind_email: return "绑定邮箱";
    }
    // Reached only for a value outside the enum's five listed purposes.
    return "验证";
}

}  // namespace

MailMessage compose_code_mail(const std::string& to, const std::string& from, CodePurpose purpose,
                              const std::string& code, std::int64_t lifetime_seconds,
                              const std::string& requested_address) {
    // The lifetime is rounded up to whole minutes: 61 seconds reads as 2 and 600 as 10.
    const std::string minutes = std::to_string((lifetime_seconds + 59) / 60);
    std::string body;
    body += "您好！您正在进行「" + purpose_label(purpose) + "」操作，验证码在 " + minutes +
            " 分钟内有效，只能使用一次。\r\n";
    if (!requested_address.empty()) {
        body += "有人申请把本账号的绑定邮箱从 " + to + " 改为 " + requested_address +
                "。只有输入此验证码后才会更换；如果不是您本人的操作，说明您的密码可能已泄露，请尽快修改密码。\r\n";
    }
    body += "\r\n";
    body += "to: " + to + "\r\n";
    body += "purpose: " + std::string(purpose_name(purpose)) + "\r\n";
    // The "requested:" line appears only together with the warning prose, so the two always agree.
    if (!requested_address.empty()) body += "requested: " + requested_address + "\r\n";
    body += "code: " + code + "\r\n";
    body += "\r\n";
    body += "如果这不是您本人的操作，请忽略本邮件，并不要把验证码告诉任何人。\r\n";
    return compose_mail(to, from, purpose_name(purpose), "Tessavane 验证码：" + purpose_label(purpose), body);
}

}  // namespace tessavane::server
