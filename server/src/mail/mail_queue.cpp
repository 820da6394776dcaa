/*
 * Runs a worker thread that delivers posted mail in order and, every so often, asks the mailer to
 * remove expired code mails. post takes a place in a FairShare under the mutex and wakes the
 * thread, and the thread gives the place back after each delivery. finish and the destructor both
 * set stopping_ and join the thread. finish also sets a deadline, after which the mails still
 * waiting are logged by purpose and dropped.
 */
#include "mail/mail_queue.h"

#include <algorithm>
#include <iostream>

namespace tessavane::server {

MailQueue::MailQueue(Mailer& mailer, MailQueueLimits limits, std::int64_t code_lifetime_seconds)
    : mailer_(mailer),
      per_sender_(static_cast<std::size_t>(limits.per_sender)),
      code_lifetime_seconds_(code_lifetime_seconds),
      sweep_interval_(std::clamp<std::int64_t>(code_lifetime_seconds / 2, 1, 60)),
      places_(static_cast<std::size_t>(limits.capacity)),
      thread_([this] { run(); }) {}

MailQueue::~MailQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MailQueue::finish(std::chrono::seconds within) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        deadline_ = std::chrono::steady_clock::now() + within;
        // The delivery under way, if any, gets only what is left of the wait.
        mailer_.give_up_at(*deadline_);
    }
    wake_.notify_all();
    // After this join the thread is no longer joinable, so the destructor skips its own join.
    thread_.join();
}

bool MailQueue::post(MailMessage message, const std::string& sender) {
    {
        std::lock_guard lock(mutex_);
        ShareKey share{"sender:" + sender, per_sender_};
        if (places_.take({share}) != ShareAdmission::admitted) return false;
        waiting_.push_back({std::move(message), std::move(share)});
    }
    wake_.notify_one();
    return true;
}

void MailQueue::run() {
    auto next_sweep = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (std::chrono::steady_clock::now() >= next_sweep) {
            // The sweep runs without the lock, so that post is not held up while the mailer works.
            lock.unlock();
            mailer_.remove_older_than(code_lifetime_seconds_);
            lock.lock();
            next_sweep = std::chrono::steady_clock::now() + sweep_interval_;
        }
        // The thread wakes at the next sweep time, or sooner when a mail is posted or a stop is
        // asked for.
        wake_.wait_until(lock, next_sweep, [this] { return stopping_ || !waiting_.empty(); });
        while (!waiting_.empty()) {
            // Only finish sets a deadline; a stop from the destructor alone drains the whole
            // queue.
            if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
                for (const Posted& left : waiting_) {
                    std::cerr << "tessavane-server: a " << left.message.purpose
                              << " mail was not sent before the stop" << std::endl;
                }
                waiting_.clear();
                break;
            }
            Posted posted = std::move(waiting_.front());
            waiting_.pop_front();
            // Delivery runs without the lock, so that post and finish can go on in the meantime.
            lock.unlock();
            auto delivered = mailer_.deliver(posted.message);
            // The purpose only: the text holds a code.
            if (!delivered.ok()) {
                std::cerr << "tessavane-server: a " << posted.message.purpose << " mail was not delivered" << std::endl;
            }
            lock.lock();
            // The place is given back whether or not the delivery succeeded.
            places_.give_back({posted.sender});
        }
        // The stop is checked only after the queue is drained, so every mail posted before it is
        // either tried or logged.
        if (stopping_) return;
    }
}

}  // namespace tessavane::server
