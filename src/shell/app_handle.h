#pragma once
// What a command may ask of the application that called it. Commands see only this interface,
// never the toolkit behind it.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tessavane::shell {

class StateRegistry;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every listener of the page. Safe from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The per-user local data folder of this application (it bears the identifier).
  virtual Result<std::filesystem::path> app_local_data_dir() const = 0;

  // The registry of managed states.
  virtual StateRegistry& states() = 0;

  // Runs a task on the async runtime's worker threads.
  virtual void spawn(std::function<void()> task) = 0;

  // Requested once the application is ending (its window closed): work still running gives up,
  // leaving nothing half-done behind. An application that never ends never requests it.
  virtual std::stop_token stop_token() const { return {}; }
};

}  // namespace tessavane::shell
