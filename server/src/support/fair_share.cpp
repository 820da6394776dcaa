/*
 * Counts places taken in total and per key. take admits only when has_room finds a free place and
 * every key below its most, then counts one place under each key. give_back undoes exactly that
 * and drops keys that reach zero, so held_ stays small.
 */
#include "support/fair_share.h"

namespace tessavane::server {

ShareAdmission FairShare::has_room(const std::vector<ShareKey>& keys) const {
    if (taken_ >= places_) return ShareAdmission::full;
    for (const ShareKey& key : keys) {
        const auto found = held_.find(key.key);
        // A key absent from held_ counts as holding 0; a key with most 0 is therefore always
        // over_share.
        if ((found == held_.end() ? 0 : found->second) >= key.most) return ShareAdmission::over_share;
    }
    return ShareAdmission::admitted;
}

ShareAdmission FairShare::take(const std::vector<ShareKey>& keys) {
    if (const auto room = has_room(keys); room != ShareAdmission::admitted) return room;
    ++taken_;
    for (const ShareKey& key : keys) ++held_[key.key];
    return ShareAdmission::admitted;
}

void FairShare::give_back(const std::vector<ShareKey>& keys) {
    // The check stops the total from wrapping below zero when give_back outnumbers take.
    if (taken_ > 0) --taken_;
    for (const ShareKey& key : keys) {
        const auto found = held_.find(key.key);
        if (found == held_.end()) continue;
        if (--found->second == 0) held_.erase(found);
    }
}

}  // namespace tessavane::server
