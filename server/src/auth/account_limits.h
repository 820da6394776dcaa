#pragma once

#include <cstdint>

namespace tessavane::server {

// Limits of the account calls that a caller without a token can reach, and the freshness a
// session needs for binding an address.
struct AccountLimits {
    std::int64_t registrations_per_address = 20;    // per client address and window
    std::int64_t code_mails_per_address = 10;       // mails asked for without a token, per client address
    std::int64_t code_mails_per_destination = 10;   // the same, per destination address
    std::int64_t window_seconds = 3600;             // the window of the three counts above
    std::int64_t recent_sign_in_seconds = 600;      // binding an address needs a password this recent
};

}  // namespace tessavane::server
