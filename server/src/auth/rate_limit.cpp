/*
 * Database-backed fixed-window counting. `take` first deletes every ended window. It then checks
 * each key's count against its limit, and only when every key has room adds one to each, creating
 * rows for new keys. `give_back` subtracts one per key.
 */
#include "auth/rate_limit.h"

#include <algorithm>

#include "support/clock.h"

namespace tessavane::server::rate_limit {

std::int64_t take(Database::Connection& c, std::initializer_list<RateKey> keys, std::int64_t window_seconds) {
    const std::int64_t now = unix_now();
    // Deleting ended windows first lets the upsert below leave window_start untouched, because any
    // row that survives is still inside its window. E.g. with window 60 and start 100, at now 160
    // the row goes and the next event opens a window at 160.
    c.prepare("DELETE FROM rate_counts WHERE window_start <= ?").bind(1, now - window_seconds).run();
    std::int64_t wait = 0;
    for (const RateKey& key : keys) {
        auto found = c.prepare("SELECT window_start, count FROM rate_counts WHERE key = ?");
        found.bind(1, key.key);
        if (found.step() && found.column_int(1) >= key.most) {
            // E.g. start 100, window 60, now 130 gives a wait of 30. The floor of 1 keeps a
            // refusal from returning 0, which would read as counted.
            wait = std::max(wait, std::max<std::int64_t>(found.column_int(0) + window_seconds - now, 1));
        }
    }
    if (wait > 0) return wait;
    for (const RateKey& key : keys) {
        c.prepare("INSERT INTO rate_counts (key, window_start, count) VALUES (?, ?, 1) "
                  "ON CONFLICT (key) DO UPDATE SET count = count + 1")
            .bind_all(key.key, now)
            .run();
    }
    return 0;
}

void give_back(Database::Connection& c, std::initializer_list<RateKey> keys) {
    for (const RateKey& key : keys) {
        // count > 0 keeps the count from going below zero. A key whose row was already pruned is
        // left alone.
        c.prepare("UPDATE rate_counts SET count = count - 1 WHERE key = ? AND count > 0").bind(1, key.key).run();
    }
}

}  // namespace tessavane::server::rate_limit
