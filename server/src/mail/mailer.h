#pragma once

#include "mail/mail_text.h"
#include "support/result.h"

namespace tessavane::server {

// Delivers one message. Implementations never log the message text: it holds a code.
class Mailer {
public:
    virtual ~Mailer() = default;
    virtual Result<Done> deliver(const MailMessage& message) = 0;
};

}  // namespace tessavane::server
