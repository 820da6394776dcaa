#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessavane::server {

// One count of a rate limit: its key (what it counts, and for whom) and how many events it
// allows in a window.
struct RateKey {
    std::string key;
    std::int64_t most = 0;
};

// Events counted per key in fixed windows that start with a key's first event. The counts are
// kept in memory: a refusal must cost next to nothing (a flood of them must not queue behind
// database writes), and a restart that forgets them hands out at most one window more.
class RateLimiter {
public:
    explicit RateLimiter(std::int64_t window_seconds) : window_seconds_(window_seconds) {}

    // Counts one event against every key. When a key has no room left in its window nothing is
    // counted and the seconds until that window ends come back (the longest over the full
    // keys); 0 means the event was counted.
    std::int64_t take(const std::vector<RateKey>& keys);
    // Takes back one event counted by `take` (an event that did not happen after all).
    void give_back(const std::vector<RateKey>& keys);

private:
    struct Window {
        std::int64_t start = 0;
        std::int64_t count = 0;
    };
    void forget_ended(std::int64_t now);

    const std::int64_t window_seconds_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    std::int64_t next_sweep_ = 0;
};

}  // namespace tessavane::server
