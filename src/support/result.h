#pragma once
// Errors are values: every fallible function returns Result<T>, which holds either the value or the
// error text that the bridge hands to the page unchanged.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tessavane {

// The error of every command body: one plain UTF-8 text.
struct CommandError {
  std::string text;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

inline CommandError error(std::string text) { return CommandError{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CommandError err) : state_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const CommandError& error() const { assert(!ok()); return std::get<1>(state_); }
  CommandError&& take_error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, CommandError> state_;
};

// Result<void>: success carries nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CommandError err) : error_(std::move(err)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const CommandError& error() const { assert(!ok()); return *error_; }
  CommandError&& take_error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<CommandError> error_;
};

using Status = Result<void>;

}  // namespace tessavane
