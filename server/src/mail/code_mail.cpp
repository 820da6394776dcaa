#include "mail/code_mail.h"

#include <ctime>

#include "codec/base64.h"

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
    return "验证";
}

std::string rfc5322_date() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

// Non-ASCII header text travels as an RFC 2047 encoded word.
std::string encoded_word(const std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return "=?UTF-8?B?" + encode_base64(bytes) + "?=";
}

}  // namespace

MailMessage compose_code_mail(const std::string& to, const std::string& from, CodePurpose purpose,
                              const std::string& code, std::int64_t lifetime_seconds) {
    const std::string minutes = std::to_string((lifetime_seconds + 59) / 60);
    std::string text;
    text += "Date: " + rfc5322_date() + "\r\n";
    text += "From: " + from + "\r\n";
    text += "To: " + to + "\r\n";
    text += "Subject: " + encoded_word("Tessavane 验证码：" + purpose_label(purpose)) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "X-Tessavane-Purpose: " + std::string(purpose_name(purpose)) + "\r\n";
    text += "\r\n";
    text += "您好！您正在进行「" + purpose_label(purpose) + "」操作，验证码在 " + minutes +
            " 分钟内有效，只能使用一次。\r\n";
    text += "\r\n";
    text += "to: " + to + "\r\n";
    text += "purpose: " + std::string(purpose_name(purpose)) + "\r\n";
    text += "code: " + code + "\r\n";
    text += "\r\n";
    text += "如果这不是您本人的操作，请忽略本邮件，并不要把验证码告诉任何人。\r\n";
    return MailMessage{to, from, std::string(purpose_name(purpose)), std::move(text)};
}

}  // namespace tessavane::server
