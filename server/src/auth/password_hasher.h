#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "support/fair_share.h"
#include "support/result.h"
#include "support/worker_pool.h"

namespace tessavane::server {

struct HashLimits {
    std::size_t threads = 4;   // hashes at work at once (each takes tens of megabytes)
    std::size_t waiting = 8;   // hashes that may wait for a thread; past that the call is refused
    // Of those, the most that one client address (see client_group) or one account may hold at
    // once, waiting or at work; past that its call is refused while others still find room.
    std::int64_t per_address = 2;
    std::int64_t per_account = 2;
};

// Whom a hash is done for: the account it concerns (its id as the limits count it, also for
// an id that no account has) and the client's network address.
struct HashCaller {
    std::string account;
    std::string client_address;
};

// Argon2id password hashes (libsodium's encoded form, which carries salt and cost).
// Hashes run on threads of their own behind a short queue: a request worker waits only for a
// hash that has a place in the queue, and a flood of registrations or logins is refused with
// 503 at once instead of taking every worker and leaving none for other calls. The queue is
// shared per client address and per account, so one of them cannot take it from everyone.
class PasswordHasher {
public:
    explicit PasswordHasher(HashLimits limits);
    ~PasswordHasher() = default;  // the threads finish the hashes already queued, then join
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    // Whether the queue and the caller's share of it have room now, so that a caller past its
    // share is refused before the work that comes ahead of its hash (the failure counts in the
    // database). The hash itself takes the place, and may still be refused.
    Result<Done> room_for(const HashCaller& caller);

    Result<std::string> hash(std::string_view password, const HashCaller& caller);
    // Constant-time comparison inside libsodium.
    Result<bool> verify(std::string_view encoded_hash, std::string_view password, const HashCaller& caller);
    // Spends the same work as a real check, for logins of unknown users, so that the time of
    // the answer does not tell which user ids exist.
    Result<Done> verify_nothing(std::string_view password, const HashCaller& caller);

private:
    // Runs `job` on a hash thread and waits for it; a refusal when the queue, or the caller's
    // share of it, is full.
    Result<Done> run_queued(const HashCaller& caller, std::function<void()> job);
    std::vector<ShareKey> shares_of(const HashCaller& caller) const;

    HashLimits limits_;
    std::mutex mutex_;
    FairShare in_flight_;  // at work and waiting
    std::string dummy_hash_;
    WorkerPool threads_;  // last: its threads end before the rest is gone
};

}  // namespace tessavane::server
