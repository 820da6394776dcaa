#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"

namespace tessavane::server {

// How many failures pass without a wait, and how the waits grow after that.
struct FailurePolicy {
    std::int64_t free_tries_per_account = 5;
    std::int64_t free_tries_per_address = 50;
    std::int64_t first_wait_seconds = 30;
    std::int64_t longest_wait_seconds = 3600;
    std::int64_t forget_after_seconds = 24 * 3600;  // failures this old no longer count
};

// What a failure is counted against: the account it aimed at and the client address it came
// from, both already prefixed with what was tried ("login:", "code:").
struct FailureKeys {
    std::string account;
    std::string address;
};

// Failed password and e-mail code tries, kept in the database so that a restart does not
// hand a guesser a fresh start. Past the free tries every further failure of a key doubles
// its wait, up to the longest; while a key waits, every try is refused before it is checked.
class FailureLimiter {
public:
    explicit FailureLimiter(FailurePolicy policy) : policy_(policy) {}

    // Seconds until either key may try again, and then nothing is counted. Otherwise gives 0
    // and counts the try as failed at once, so that many tries in parallel cannot all slip in
    // before the first failure is known; `try_succeeded` takes it back.
    std::int64_t begin_try(Database::Connection& c, const FailureKeys& keys);
    // Forgets the account's failures and takes this try back from the address, whose earlier
    // failures stay: a guesser with an account of their own must not be able to wipe them.
    void try_succeeded(Database::Connection& c, const FailureKeys& keys);

private:
    void count_failure(Database::Connection& c, const std::string& key, std::int64_t free_tries, std::int64_t now);

    FailurePolicy policy_;
};

}  // namespace tessavane::server
