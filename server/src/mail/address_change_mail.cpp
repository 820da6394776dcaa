/*
 * Builds the notice for an account's former address. The prose masks the new address, while the
 * marked "to:" line gives the old one in full. compose_mail then wraps the body under the purpose
 * tag email_replaced.
 */
#include "mail/address_change_mail.h"

#include "codec/identifiers.h"

namespace tessavane::server {

MailMessage compose_address_replaced_mail(const std::string& old_address, const std::string& from,
                                          const std::string& user_id, const std::string& new_address) {
    std::string body;
    body += "您好！账号「" + user_id + "」的绑定邮箱已从本邮箱改为 " + mask_email(new_address) +
            "，此前登录的其他设备均已退出。\r\n";
    body += "如果这不是您本人的操作，您的密码可能已经泄露，请立即联系管理员。\r\n";
    body += "\r\n";
    body += "to: " + old_address + "\r\n";
    body += "purpose: email_replaced\r\n";
    return compose_mail(old_address, from, "email_replaced", "Tessavane 通知：绑定邮箱已更换", body);
}

}  // namespace tessavane::server
