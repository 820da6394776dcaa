#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "mail/mailer.h"

namespace tessavane::server {

// Mail leaves on a thread of its own, so that a request is answered in the same time whether
// or not a mail goes out (and a slow relay holds no request worker). Every so often the queue
// also has the mailer remove copies of mails whose codes have expired.
class MailQueue {
public:
    // At most `capacity` messages wait; `code_lifetime_seconds` is how long a mailed code lives.
    MailQueue(Mailer& mailer, std::size_t capacity, std::int64_t code_lifetime_seconds);
    ~MailQueue();  // finishes as below, without a time limit if finish() was not called

    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // False when the queue is full; the message is then not sent.
    bool post(MailMessage message);
    // Delivers the messages already posted for at most `within`, then names in the log, by
    // purpose only, each one that did not go out; joins. Nothing may be posted after it.
    void finish(std::chrono::seconds within);

private:
    void run();

    Mailer& mailer_;
    const std::size_t capacity_;
    const std::int64_t code_lifetime_seconds_;
    const std::chrono::seconds sweep_interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MailMessage> waiting_;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;  // of the delivery when stopping
    std::thread thread_;
};

}  // namespace tessavane::server
