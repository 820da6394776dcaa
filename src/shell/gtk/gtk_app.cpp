/*
 * Implements the GTK application handle, which lets commands send events to the page and find the
 * app's data folder. `emit` does nothing when no listener is registered for the event. Otherwise
 * it moves the delivery onto the main thread, where `deliver` runs a script call in the attached
 * web view. `app_local_data_dir` appends the identifier to the XDG data home.
 */
#include "shell/gtk/gtk_app.h"

#include "shell/gtk/main_thread.h"
#include "support/xdg_dirs.h"

namespace tessavane::shell::gtk {

GtkApp::GtkApp(std::shared_ptr<StateRegistry> states, std::string identifier, runtime::TaskRuntime& runtime)
    : states_(std::move(states)), identifier_(std::move(identifier)), runtime_(runtime) {}

void GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  if (!hub_.has_listener(event)) return;
  // The weak pointer makes a queued delivery do nothing if the app is destroyed before the loop
  // runs it. The event name is copied into a string because the caller's view may not outlive the
  // call.
  std::weak_ptr<GtkApp> weak = weak_from_this();
  run_on_main_thread([weak, event = std::string(event), payload] {
    if (auto app = weak.lock()) app->deliver(event, payload);
  });
}

void GtkApp::deliver(const std::string& event, const nlohmann::json& payload) {
  // Between `detach` and a later `attach`, events are dropped rather than queued.
  if (!view_) return;
  // JSON with every non-ASCII character escaped is a valid script literal.
  std::string script = "globalThis.__TESSAVANE_IPC__ && globalThis.__TESSAVANE_IPC__.deliver(" +
                       nlohmann::json(event).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "," + payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<std::filesystem::path> GtkApp::app_local_data_dir() const {
  auto base = xdg_data_home();
  if (!base) return std::move(base).take_error();
  return *base / identifier_;
}

}  // namespace tessavane::shell::gtk
