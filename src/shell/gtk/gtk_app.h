#pragma once
// The application handle of the WebKitGTK shell: what commands see of the running window.

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "runtime/task_runtime.h"
#include "shell/app_handle.h"
#include "shell/event_hub.h"
#include "shell/state_registry.h"

namespace tessavane::shell::gtk {

class GtkApp : public AppHandle, public std::enable_shared_from_this<GtkApp> {
 public:
  // The runtime must outlive every task it runs; the shell owns it and joins it last.
  GtkApp(std::shared_ptr<StateRegistry> states, std::string identifier, runtime::TaskRuntime& runtime);

  void emit(std::string_view event, const nlohmann::json& payload) override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  StateRegistry& states() override { return *states_; }
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  std::stop_token stop_token() const override { return runtime_.stop_token(); }

  EventHub& event_hub() { return hub_; }

  // Main thread only: the web view that receives events, or null once the window is gone.
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() { view_ = nullptr; }

 private:
  void deliver(const std::string& event, const nlohmann::json& payload);

  std::shared_ptr<StateRegistry> states_;
  std::string identifier_;
  runtime::TaskRuntime& runtime_;
  EventHub hub_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace tessavane::shell::gtk
