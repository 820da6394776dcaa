#pragma once
// Managed states: values keyed by their type, each in storage of its own whose address stays
// fixed for the life of the application. Values are never removed or replaced.

#include <concepts>
#include <string>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>

#include "support/result.h"

namespace tessavane::shell {

// A managed state names itself for the registry's refusal text.
template <class T>
concept ManagedState = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

class StateRegistry {
 public:
  template <ManagedState T>
  Status manage(std::unique_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) {
      return error("state for type '" + std::string(T::kTypeName) + "' is already being managed");
    }
    it->second = std::shared_ptr<T>(std::move(value));
    return {};
  }

  // A shared reference to the value registered under T, or null when there is none.
  template <ManagedState T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessavane::shell
