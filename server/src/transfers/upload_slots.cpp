#include "transfers/upload_slots.h"

namespace tessavane::server {

std::shared_ptr<void> UploadSlots::take(std::int64_t user_ref) {
    {
        std::lock_guard lock(mutex_);
        std::int64_t& used = in_use_[user_ref];
        if (used >= per_user_) return nullptr;
        ++used;
    }
    // The place keeps the table alive, whichever of the two goes last.
    return std::shared_ptr<void>(this, [slots = shared_from_this(), user_ref](void*) { slots->give_back(user_ref); });
}

void UploadSlots::give_back(std::int64_t user_ref) {
    std::lock_guard lock(mutex_);
    const auto found = in_use_.find(user_ref);
    if (found != in_use_.end() && --found->second <= 0) in_use_.erase(found);
}

}  // namespace tessavane::server
