#pragma once

#include <string>
#include <string_view>

namespace tessavane::server {

// One message ready for delivery: envelope addresses and the whole RFC 5322 text.
struct MailMessage {
    std::string to;
    std::string from;
    std::string purpose;
    std::string text;
};

// A plain-text UTF-8 message with a date, the Chinese subject as an encoded word and the
// purpose in an X-Tessavane-Purpose header; `body` lines end in CRLF.
MailMessage compose_mail(const std::string& to, const std::string& from, std::string_view purpose,
                         const std::string& subject, const std::string& body);

}  // namespace tessavane::server
