#pragma once

#include <atomic>
#include <filesystem>

#include "mail/mailer.h"

namespace tessavane::server {

// Delivery without a mail relay: each message becomes one file in the outbox folder, where a
// person (or an end-to-end test) reads the code.
//
// File name: <UTC time as YYYYMMDDTHHMMSS.ffffffZ>-<6-digit sequence>-<purpose>.eml, so that
// the names sort by the time of sending. The file appears whole (written under a hidden
// temporary name, then renamed). Its content is the full message text of compose_code_mail:
// headers, a blank line, then a body with the lines "to: <address>", "purpose: <purpose>" and
// "code: <six digits>". Files are readable by the owner only. Files of expired codes are
// removed, so that the folder does not grow without end.
class OutboxMailer : public Mailer {
public:
    explicit OutboxMailer(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Result<Done> deliver(const MailMessage& message) override;
    // Removes code mails whose file is older than the code lifetime; notices without a code stay.
    void remove_older_than(std::int64_t seconds) override;

private:
    std::filesystem::path folder_;
    std::atomic<unsigned> sequence_{0};
};

}  // namespace tessavane::server
