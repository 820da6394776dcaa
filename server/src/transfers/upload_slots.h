#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tessavane::server {

// The uploads that each user has in progress at once. Each one holds a place from its admission
// until its request ends, so one account cannot keep every connection staging a chunk.
class UploadSlots : public std::enable_shared_from_this<UploadSlots> {
public:
    explicit UploadSlots(std::int64_t per_user) : per_user_(per_user) {}

    // A place for one more upload of the user, given back when the last copy of it is dropped;
    // nothing when all of the user's places are taken.
    std::shared_ptr<void> take(std::int64_t user_ref);

private:
    void give_back(std::int64_t user_ref);

    std::int64_t per_user_;
    std::mutex mutex_;
    std::unordered_map<std::int64_t, std::int64_t> in_use_;
};

}  // namespace tessavane::server
