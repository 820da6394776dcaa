#pragma once

#include <chrono>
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
    // The end of a stop's wait for mail: a delivery under way, or begun later, gives up at that
    // moment and waits for no answer of the relay past it. Called from another thread than
    // deliver(). A mailer that only writes files needs none.
    virtual void give_up_at(std::chrono::steady_clock::time_point) {}
};

}  // namespace tessavane::server
