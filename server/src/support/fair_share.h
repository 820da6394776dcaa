#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessavane::server {

// One key a place is held under (a client address, an account, a sender) and the most places
// that key may hold at once.
struct ShareKey {
    std::string key;
    std::size_t most = 0;
};

enum class ShareAdmission { admitted, full, over_share };

// A bounded number of places (hashes at work or waiting, mails waiting) shared so that no one
// key holds more than its share: a flood from one client, or aimed at one account, is refused
// while everyone else still finds room. Not locked: its owner calls it under its own lock.
class FairShare {
public:
    explicit FairShare(std::size_t places) : places_(places) {}

    // Takes one place under every key, or none at all when the places are full or a key
    // already holds its share.
    ShareAdmission take(const std::vector<ShareKey>& keys);
    // What `take` would answer now, taking nothing.
    ShareAdmission has_room(const std::vector<ShareKey>& keys) const;
    // Gives back the place that `take` admitted under the same keys.
    void give_back(const std::vector<ShareKey>& keys);

private:
    const std::size_t places_;
    std::size_t taken_ = 0;
    std::unordered_map<std::string, std::size_t> held_;  // only keys that hold a place
};

}  // namespace tessavane::server
