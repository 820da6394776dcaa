#pragma once
// The application builder of the desktop shell: which plugins to load, the managed states, and the
// handler of the program's own commands. A backend (the WebKitGTK shell, or the headless one in
// tests) takes the finished builder and the application context and runs the application.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shell/command_call.h"
#include "shell/state_registry.h"
#include "support/fatal.h"
#include "support/result.h"

namespace tessavane {
struct AppContext;
}

namespace tessavane::shell {

enum class Plugin { kFs, kDialog, kShell };

// Returns true when the call was one of the program's own commands: it has then been answered or
// handed to a task that will answer it. On false the call is left untouched and the shell rejects
// it with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall&)>;

class ShellBuilder {
 public:
  ShellBuilder() : states_(std::make_shared<StateRegistry>()) {}

  ShellBuilder& plugin(Plugin p) {
    plugins_.push_back(p);
    return *this;
  }

  // Registering a type twice is a programming error that ends the process.
  template <ManagedState T>
  ShellBuilder& manage(std::unique_ptr<T> value) {
    if (auto status = states_->manage(std::move(value)); !status) fatal(status.error().text);
    return *this;
  }

  ShellBuilder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const std::shared_ptr<StateRegistry>& states() const { return states_; }
  const CommandHandler& handler() const { return handler_; }

 private:
  std::vector<Plugin> plugins_;
  std::shared_ptr<StateRegistry> states_;
  CommandHandler handler_;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Builds the application and runs its event loop on the calling thread until it ends.
  virtual Status run(ShellBuilder builder, AppContext context) = 0;
};

}  // namespace tessavane::shell
