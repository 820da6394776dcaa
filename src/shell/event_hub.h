#pragma once
// Which events the page listens to. The page registers a listener through the event plugin; an
// event reaches the page only while it has one.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tessavane::shell {

class EventHub {
 public:
  // Records a listener of `event` and returns its id (never 0).
  std::uint32_t listen(std::string_view event);
  // Forgets the listener; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint32_t id);
  bool has_listener(std::string_view event) const;
  // Forgets every listener, as when the page is replaced.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::multimap<std::string, std::uint32_t, std::less<>> listeners_;
};

}  // namespace tessavane::shell
