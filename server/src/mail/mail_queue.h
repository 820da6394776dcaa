#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mail/mailer.h"
#include "support/fair_share.h"

namespace tessavane::server {

struct MailQueueLimits {
    std::int64_t capacity = 1000;  // mails waiting or being delivered
    std::int64_t per_sender = 10;  // of those, the most that one sender may have
};

// Mail leaves on a thread of its own, so that a request is answered in the same time whether
// or not a mail goes out (and a slow relay holds no request worker). Every so often the queue
// also has the mailer remove copies of mails whose codes have expired. Each sender (an account,
// or the client address of a caller without a token) holds at most its share of the queue, so
// that one of them cannot fill it and have everyone else's codes refused behind a slow relay.
class MailQueue {
public:
    // `code_lifetime_seconds` is how long a mailed code lives.
    MailQueue(Mailer& mailer, MailQueueLimits limits, std::int64_t code_lifetime_seconds);
    ~MailQueue();  // finishes as below, without a time limit if finish() was not called

    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // False when the queue, or the sender's share of it, is full; the message is then not sent.
    bool post(MailMessage message, const std::string& sender);
    // Delivers the messages already posted for at most `within`, then names in the log, by
    // purpose only, each one that did not go out; joins. Nothing may be posted after it.
    void finish(std::chrono::seconds within);

private:
    struct Posted {
        MailMessage message;
        ShareKey sender;
    };
    void run();

    Mailer& mailer_;
    const std::size_t per_sender_;
    const std::int64_t code_lifetime_seconds_;
    const std::chrono::seconds sweep_interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    FairShare places_;  // taken from posting until delivery is over
    std::deque<Posted> waiting_;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;  // of the delivery when stopping
    std::thread thread_;
};

}  // namespace tessavane::server
