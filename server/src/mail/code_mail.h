#pragma once

#include <cstdint>
#include <string>

#include "mail/code_store.h"

namespace tessavane::server {

// One message ready for delivery: envelope addresses and the whole RFC 5322 text.
struct MailMessage {
    std::string to;
    std::string from;
    std::string purpose;
    std::string text;
};

// The e-mail that carries a code. Besides the Chinese text for people, the body holds three
// marked lines that tools can read without parsing the prose:
//   to: <recipient address>
//   purpose: <register | reset_password | login_verify | change_password | bind_email>
//   code: <six digits>
MailMessage compose_code_mail(const std::string& to, const std::string& from, CodePurpose purpose,
                              const std::string& code, std::int64_t lifetime_seconds);

}  // namespace tessavane::server
