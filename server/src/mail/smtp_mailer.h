#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "mail/mailer.h"

namespace tessavane::server {

struct SmtpSettings {
    std::string url;       // smtp://host:port or smtps://host:port
    std::string user;      // empty: no login
    std::string password;  // from a file or the environment, never from the command line
    bool require_tls = false;
};

// Delivery through a mail relay with libcurl's SMTP client. STARTTLS is used when the relay
// offers it, and required when asked for or when a login is sent to a relay off this machine.
class SmtpMailer : public Mailer {
public:
    explicit SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {}
    Result<Done> deliver(const MailMessage& message) override;
    void give_up_at(std::chrono::steady_clock::time_point deadline) override;

private:
    SmtpSettings settings_;
    // Of the steady clock; the largest value while no stop has begun.
    std::atomic<std::chrono::steady_clock::rep> give_up_at_{
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
};

}  // namespace tessavane::server
