#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/worker_pool.h"

namespace tessavane::server {

struct HashLimits {
    std::size_t threads = 4;   // hashes at work at once (each takes tens of megabytes)
    std::size_t waiting = 8;   // hashes that may wait for a thread; past that the call is refused
};

// Argon2id password hashes (libsodium's encoded form, which carries salt and cost).
// Hashes run on threads of their own behind a short queue: a request worker waits only for a
// hash that has a place in the queue, and a flood of registrations or logins is refused with
// 503 at once instead of taking every worker and leaving none for other calls.
class PasswordHasher {
public:
    explicit PasswordHasher(HashLimits limits);
    ~PasswordHasher() = default;  // the threads finish the hashes already queued, then join
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    Result<std::string> hash(std::string_view password);
    // Constant-time comparison inside libsodium.
    Result<bool> verify(std::string_view encoded_hash, std::string_view password);
    // Spends the same work as a real check, for logins of unknown users, so that the time of
    // the answer does not tell which user ids exist.
    Result<Done> verify_nothing(std::string_view password);

private:
    // Runs `job` on a hash thread and waits for it; false when the queue is full.
    bool run_queued(std::function<void()> job);

    std::size_t most_in_flight_;  // at work and waiting
    std::size_t in_flight_ = 0;
    std::mutex mutex_;
    std::string dummy_hash_;
    WorkerPool threads_;  // last: its threads end before the rest is gone
};

}  // namespace tessavane::server
