#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/database.h"

namespace tessavane::server {

// One count of a rate limit: its key (what it counts, and for whom) and how many events it
// allows in a window.
struct RateKey {
    std::string key;
    std::int64_t most = 0;
};

namespace rate_limit {

// Counts one event against every key, in fixed windows that start with a key's first event.
// When a key has no room left in its window nothing is counted and the seconds until that
// window ends come back (the longest over the full keys); 0 means the event was counted. The
// counts live in the database, so a restart does not hand out fresh windows.
std::int64_t take(Database::Connection& c, std::initializer_list<RateKey> keys, std::int64_t window_seconds);

// Takes back one event counted by `take` (an event that did not happen after all).
void give_back(Database::Connection& c, std::initializer_list<RateKey> keys);

}  // namespace rate_limit

}  // namespace tessavane::server
