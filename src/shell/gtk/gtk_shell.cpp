#include "shell/gtk/gtk_shell.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "runtime/task_runtime.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/stop_signals.h"
#include "shell/webview_storage.h"

namespace tessavane::shell::gtk {
namespace {

// A web context whose storage lives in fixed per-user folders under the identifier.
WebKitWebContext* new_web_context(const WebViewStorage& storage) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", storage.data.c_str(), "base-cache-directory", storage.cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Page content runs confined (bubblewrap), as the system web view of other platforms does.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

struct AutomationHook {
  MainWindow* window;
  std::string version;
  bool handed_out = false;
};

// WebKitWebDriver asks for a browsing context; the main window's web view is the only one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* hook = static_cast<AutomationHook*>(data);
  if (hook->handed_out) return nullptr;
  hook->handed_out = true;
  return hook->window->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* hook = static_cast<AutomationHook*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tessavane");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(hook->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), hook);
}

}  // namespace

Status GtkShell::run(ShellBuilder builder, AppContext context) {
  g_set_prgname("tessavane");
  g_set_application_name(std::string(context.config.product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return error("unable to open a display for the window");

  auto storage = webview_storage(context.config.identifier);
  if (!storage) return std::move(storage).take_error();

  // A stop signal closes the window as its close button does. The signals stay taken until the
  // tasks are joined below, since a logout sends SIGHUP right after SIGTERM and the tasks still
  // remove their staged files then.
  MainWindow* open_window = nullptr;
  StopSignals stop_signals([&open_window] {
    if (open_window) open_window->close();
  });
  runtime::TaskRuntime runtime;  // joined last, after the window and the app handle are gone
  auto app = std::make_shared<GtkApp>(builder.states(), std::string(context.config.identifier), runtime);
  WebKitWebContext* web_context = new_web_context(*storage);
  register_asset_scheme(web_context, context.assets);

  {
    MainWindow window(context, builder, options_, app, web_context);
    AutomationHook hook{&window, std::string(context.config.version)};
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &hook);
    }
    window.open();
    open_window = &window;
    gtk_main();
    open_window = nullptr;
    // The window is gone: nobody waits for the tasks, so whatever they still do is abandoned
    // now rather than finished for no one (the runtime then ends within a request's poll).
    runtime.request_stop();
    g_signal_handlers_disconnect_by_data(web_context, &hook);
  }
  g_object_unref(web_context);
  return {};
}

}  // namespace tessavane::shell::gtk
