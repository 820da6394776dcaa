/*
 * Counts failed tries in the failures table under the three keys of FailureKeys. Each row holds a
 * failure count, the time of the last failure and the time its block ends. begin_try prunes stale
 * rows, refuses while any key is blocked, and otherwise records the try as a failure up front.
 * try_succeeded or try_undecided then take that failure back, in part or in whole.
 */
#include "auth/failure_limiter.h"

#include <algorithm>

#include "auth/client_group.h"
#include "support/clock.h"

namespace tessavane::server {

FailureKeys::FailureKeys(std::string_view what, std::string_view account_name, std::string_view remote_address) {
    const std::string prefix = std::string(what) + ":";
    const std::string client = client_group(remote_address);
    account = prefix + "account:" + std::string(account_name);
    account_from_address = prefix + "account:" + std::string(account_name) + "|from:" + client;
    address = prefix + "address:" + client;
}

std::int64_t FailureLimiter::begin_try(Database::Connection& c, const FailureKeys& keys) {
    const std::int64_t now = unix_now();
    // A row is removed only once its last failure is older than forget_after_seconds and its block
    // has also ended, so a long block outlives the forgetting.
    c.prepare("DELETE FROM failures WHERE last_failure_at <= ? AND blocked_until <= ?")
        .bind_all(now - policy_.forget_after_seconds, now)
        .run();
    auto waiting = c.prepare("SELECT MAX(blocked_until) FROM failures WHERE key IN (?, ?, ?)");
    waiting.bind(1, keys.account).bind(2, keys.account_from_address).bind(3, keys.address);
    // The latest block over the three keys decides the wait. A refused try leaves every count as
    // it was.
    if (waiting.step() && !waiting.column_is_null(0) && waiting.column_int(0) > now) {
        return waiting.column_int(0) - now;
    }
    count_failure(c, keys.account_from_address, policy_.free_tries_per_account, now);
    count_failure(c, keys.account, policy_.free_tries_per_account_all_addresses, now);
    count_failure(c, keys.address, policy_.free_tries_per_address, now);
    return 0;
}

void FailureLimiter::count_failure(Database::Connection& c, const std::string& key, std::int64_t free_tries,
                                   std::int64_t now) {
    std::int64_t failures = 1;
    auto found = c.prepare("SELECT failures FROM failures WHERE key = ?");
    found.bind(1, key);
    if (found.step()) failures = found.column_int(0) + 1;

    std::int64_t blocked_until = 0;
    // With 5 free tries and a 30 s first wait, the 5th failure waits 30 s, the 6th 60 s and the
    // 7th 120 s, and from the 12th failure on the 3600 s cap holds. Limiting the doublings to 30
    // keeps the shift within int64.
    if (failures >= free_tries) {
        const std::int64_t doublings = std::min<std::int64_t>(failures - free_tries, 30);
        blocked_until = now + std::min(policy_.first_wait_seconds << doublings, policy_.longest_wait_seconds);
    }
    c.prepare("INSERT INTO failures (key, failures, last_failure_at, blocked_until) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (key) DO UPDATE SET failures = excluded.failures, "
              "last_failure_at = excluded.last_failure_at, blocked_until = excluded.blocked_until")
        .bind_all(key, failures, now, blocked_until)
        .run();
}

void FailureLimiter::try_succeeded(Database::Connection& c, const FailureKeys& keys) {
    // Account rows are deleted outright. The address row only loses this try, and its block is
    // lifted once its count drops below the free tries.
    c.prepare("DELETE FROM failures WHERE key IN (?, ?)").bind_all(keys.account, keys.account_from_address).run();
    c.prepare("UPDATE failures SET failures = failures - 1, "
              "blocked_until = CASE WHEN failures - 1 < ? THEN 0 ELSE blocked_until END WHERE key = ?")
        .bind_all(policy_.free_tries_per_address, keys.address)
        .run();
}

void FailureLimiter::try_undecided(Database::Connection& c, const FailureKeys& keys) {
    const std::pair<const std::string&, std::int64_t> counts[] = {
        {keys.account_from_address, policy_.free_tries_per_account},
        {keys.account, policy_.free_tries_per_account_all_addresses},
        {keys.address, policy_.free_tries_per_address},
    };
    for (const auto& [key, free_tries] : counts) {
        // Each key loses one failure, checked against its own free-try threshold. A key that has
        // no row stays without one.
        c.prepare("UPDATE failures SET failures = failures - 1, "
                  "blocked_until = CASE WHEN failures - 1 < ? THEN 0 ELSE blocked_until END WHERE key = ?")
            .bind_all(free_tries, key)
            .run();
    }
}

}  // namespace tessavane::server
