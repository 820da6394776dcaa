/*
 * Keeps the page's listeners in a multimap from event name to id, guarded by one mutex. Several
 * listeners can share an event, and each unlisten removes at most one.
 */
#include "shell/event_hub.h"

namespace tessavane::shell {

std::uint32_t EventHub::listen(std::string_view event) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t id = next_id_++;
  // After 4294967295 the counter wraps to 0, which is skipped so that no id is 0.
  if (next_id_ == 0) next_id_ = 1;
  listeners_.emplace(std::string(event), id);
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      listeners_.erase(it);
      return;
    }
  }
}

bool EventHub::has_listener(std::string_view event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.find(event) != listeners_.end();
}

void EventHub::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.clear();
}

}  // namespace tessavane::shell
