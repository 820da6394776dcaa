#include "auth/rate_limiter.h"

#include <algorithm>

#include "support/clock.h"

namespace tessavane::server {

// An in-memory fixed-window limiter under one mutex. `take` sweeps ended windows at most once per
// window length. It refuses with the longest remaining wait when any key is full, and otherwise
// counts the event on every key. `give_back` undoes one count per key.
void RateLimiter::forget_ended(std::int64_t now) {
    // Sweeping every window at most once a window keeps the map as small as the keys that
    // were active lately, at a cost spread thin.
    if (now < next_sweep_) return;
    std::erase_if(windows_, [&](const auto& entry) { return entry.second.start + window_seconds_ <= now; });
    next_sweep_ = now + window_seconds_;
}

std::int64_t RateLimiter::take(const std::vector<RateKey>& keys) {
    const std::int64_t now = unix_now();
    std::lock_guard lock(mutex_);
    forget_ended(now);
    std::int64_t wait = 0;
    for (const RateKey& key : keys) {
        const auto found = windows_.find(key.key);
        // An ended window that the sweep has not reached yet counts as empty, not as full.
        if (found == windows_.end() || found->second.start + window_seconds_ <= now) continue;
        if (found->second.count >= key.most) {
            // E.g. start 100, window 60, now 130 gives a wait of 30. The floor of 1 means a
            // refusal never returns 0.
            wait = std::max(wait, std::max<std::int64_t>(found->second.start + window_seconds_ - now, 1));
        }
    }
    if (wait > 0) return wait;
    for (const RateKey& key : keys) {
        Window& window = windows_[key.key];
        // A new entry starts as {0, 0}, which reads as ended. Both it and any stale window restart
        // at now with count 0 before the increment.
        if (window.start + window_seconds_ <= now) window = Window{now, 0};
        ++window.count;
    }
    return 0;
}

void RateLimiter::give_back(const std::vector<RateKey>& keys) {
    std::lock_guard lock(mutex_);
    for (const RateKey& key : keys) {
        const auto found = windows_.find(key.key);
        // The count never goes below 0, and keys with no entry are skipped.
        if (found != windows_.end() && found->second.count > 0) --found->second.count;
    }
}

}  // namespace tessavane::server
