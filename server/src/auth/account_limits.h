#pragma once

#include <cstdint>

namespace tessavane::server {

// Counts of the account calls per window (registrations, code mails, right passwords), and the
// freshness a session needs for binding an address.
struct AccountLimits {
    std::int64_t registrations_per_address = 20;    // per client address and window
    std::int64_t code_mails_per_address = 10;       // mails asked for without a token, per client address
    std::int64_t code_mails_per_destination = 10;   // the same and binding codes, per destination address
    std::int64_t code_mails_per_account = 10;       // mails asked for with a token, per account
    std::int64_t logins_per_account = 60;           // right passwords, per account from all client addresses
    std::int64_t logins_per_address = 600;          // right passwords, per client address over all accounts
    std::int64_t window_seconds = 3600;             // the window of the counts above
    std::int64_t recent_sign_in_seconds = 600;      // binding an address needs a password this recent
};

}  // namespace tessavane::server
