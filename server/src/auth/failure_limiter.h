#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/database.h"

namespace tessavane::server {

// How many failures pass without a wait, and how the waits grow after that.
struct FailurePolicy {
    std::int64_t free_tries_per_account = 5;  // of one account from one client address
    std::int64_t free_tries_per_account_all_addresses = 100;
    std::int64_t free_tries_per_address = 50;
    std::int64_t first_wait_seconds = 30;
    std::int64_t longest_wait_seconds = 3600;
    std::int64_t forget_after_seconds = 24 * 3600;  // failures this old no longer count
};

// What a failure is counted against: what was tried ("login", "code"), the account it aimed at
// and the client address it came from (see client_group). It counts against the account from
// that address, against the account from any address (with far more free tries, so that
// failures from elsewhere cannot keep the owner out), and against the address over all accounts.
struct FailureKeys {
    FailureKeys(std::string_view what, std::string_view account, std::string_view remote_address);

    std::string account;
    std::string account_from_address;
    std::string address;
};

// Failed password and e-mail code tries, kept in the database so that a restart does not
// hand a guesser a fresh start. Past the free tries every further failure of a key doubles
// its wait, up to the longest; while a key waits, every try is refused before it is checked.
class FailureLimiter {
public:
    explicit FailureLimiter(FailurePolicy policy) : policy_(policy) {}

    // Seconds until every key may try again, and then nothing is counted. Otherwise gives 0
    // and counts the try as failed at once, so that many tries in parallel cannot all slip in
    // before the first failure is known; `try_succeeded` takes it back.
    std::int64_t begin_try(Database::Connection& c, const FailureKeys& keys);
    // Forgets the account's failures (from everywhere) and takes this try back from the address, whose earlier
    // failures stay: a guesser with an account of their own must not be able to wipe them.
    void try_succeeded(Database::Connection& c, const FailureKeys& keys);

    // Takes back a try that was never decided (its check could not run), keeping earlier failures.
    void try_undecided(Database::Connection& c, const FailureKeys& keys);

private:
    void count_failure(Database::Connection& c, const std::string& key, std::int64_t free_tries, std::int64_t now);

    FailurePolicy policy_;
};

}  // namespace tessavane::server
