#pragma once

#include <cstdint>
#include <string>

#include "mail/code_store.h"
#include "mail/mail_text.h"

namespace tessavane::server {

// The e-mail that carries a code. Besides the Chinese text for people, the body holds marked
// lines that tools can read without parsing the prose:
//   to: <recipient address>
//   purpose: <register | reset_password | login_verify | change_password | bind_email>
//   requested: <the new address>   (only for a code that replaces a bound address)
//   code: <six digits>
// `requested_address`, when not empty, is the address that the account asked to bind instead
// of the recipient, so that the owner sees what the code would allow.
MailMessage compose_code_mail(const std::string& to, const std::string& from, CodePurpose purpose,
                              const std::string& code, std::int64_t lifetime_seconds,
                              const std::string& requested_address = "");

}  // namespace tessavane::server
