#pragma once

#include <cstdint>

#include "mail/mail_text.h"
#include "support/result.h"

namespace tessavane::server {

// Delivers one message. Implementations never log the message text: it holds a code.
class Mailer {
public:
    virtual ~Mailer() = default;
    virtual Result<Done> deliver(const MailMessage& message) = 0;
    // Removes the kept copies of code mails older than this, whose codes have expired. A relay
    // keeps none.
    virtual void remove_older_than(std::int64_t) {}
};

}  // namespace tessavane::server
