#pragma once

#include <string>

#include "mail/mail_text.h"

namespace tessavane::server {

// The notice to an address that an account has just replaced: it names the new address
// (masked) and tells the owner what to do when the change was not theirs. Purpose tag
// "email_replaced"; it carries no code.
MailMessage compose_address_replaced_mail(const std::string& old_address, const std::string& from,
                                          const std::string& user_id, const std::string& new_address);

}  // namespace tessavane::server
