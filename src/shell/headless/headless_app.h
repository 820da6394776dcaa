#pragma once
// An application without a window: the shell as tests see it. Calls go straight to the command
// handler; events are recorded instead of reaching a page.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/task_runtime.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "shell/shell_builder.h"

namespace tessavane::shell {

struct Answer {
  bool ok = false;
  Json value;
};

class HeadlessApp : public AppHandle, public std::enable_shared_from_this<HeadlessApp> {
 public:
  HeadlessApp(std::shared_ptr<StateRegistry> states, CommandHandler handler, std::string identifier);
  ~HeadlessApp() override;

  // Delivers one call as the shell would and waits for its answer (also one from a task).
  Answer invoke(const std::string& name, CommandArgs args);

  // The events emitted so far, in order.
  std::vector<std::pair<std::string, Json>> events() const;

  void emit(std::string_view event, const Json& payload) override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  StateRegistry& states() override { return *states_; }
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  std::stop_token stop_token() const override { return runtime_.stop_token(); }

 private:
  std::shared_ptr<StateRegistry> states_;
  CommandHandler handler_;
  std::string identifier_;
  mutable std::mutex events_mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  runtime::TaskRuntime runtime_;  // last: its workers may still touch the members above
};

}  // namespace tessavane::shell
