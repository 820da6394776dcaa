/*
 * Builds and runs the window "main": a GTK toplevel holding one web view. The view's content
 * manager injects the page bridge script and receives its command messages. `on_script_message`
 * parses each message and hands it to the command router. The router then calls back into
 * `handle_own_command` or `handle_plugin`. Navigation, load and crash signals keep the main frame
 * on the app origin and reload the start page when needed. Destroying the window detaches the app
 * handle and quits the GTK main loop.
 */
#include "shell/gtk/main_window.h"

#include <algorithm>
#include <string>

#include "config/base_folders.h"
#include "shell/gtk/dialog_plugin.h"
#include "shell/gtk/page_bridge_script.h"
#include "shell/gtk/script_reply_responder.h"
#include "shell/gtk/shell_open.h"
#include "shell/gtk/window_plugin.h"
#include "shell/invoke_key.h"
#include "shell/link_policy.h"
#include "shell/plugins/app_plugin.h"
#include "shell/plugins/event_plugin.h"
#include "shell/plugins/fs_plugin.h"
#include "shell/plugins/path_plugin.h"

namespace tessavane::shell::gtk {
namespace {

// The handler name must match the signal detail connected in the constructor and the name
// unregistered in the destructor.
constexpr const char* kMessageHandler = "tessavane";

// The page a window url names: "index.html" is the root of the app origin.
std::string start_uri(std::string_view url) {
  // For example, "index.html" becomes the origin followed by "/", and "about.html" becomes the
  // origin followed by "/about.html".
  if (url == "index.html") return std::string(kAppOrigin) + "/";
  return std::string(kAppOrigin) + "/" + std::string(url);
}

// Frames may hold about:blank or about:srcdoc, so these are allowed alongside the app origin.
bool may_show_in_window(std::string_view uri) {
  return is_app_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// The scope is built from the user's base folders and the context's grants. With no grants it gets
// two empty pattern lists.
std::unique_ptr<config::FileAccessScope> make_fs_scope(const AppContext& context) {
  auto folders = config::user_base_folders();
  // Without a home folder no pattern can match, so the scope allows nothing.
  config::BaseFolders base = folders ? *folders : config::BaseFolders{};
  if (!context.grants) return std::make_unique<config::FileAccessScope>(std::vector<std::string>{},
                                                                        std::vector<std::string>{}, base);
  return std::make_unique<config::FileAccessScope>(config::FileAccessScope::from_grants(*context.grants, base));
}

}  // namespace

MainWindow::MainWindow(const AppContext& context, const ShellBuilder& builder, const GtkShellOptions& options,
                       std::shared_ptr<GtkApp> app, WebKitWebContext* web_context)
    : context_(context),
      options_(options),
      plugins_(builder.plugins()),
      own_commands_(builder.handler()),
      app_(std::move(app)),
      fs_scope_(make_fs_scope(context)) {
  // A fresh key is made for each window. The same key is given to the router and built into the
  // bridge script injected below.
  std::string key = new_invoke_key();
  router_ = std::make_unique<CommandRouter>(
      key, context.grants, [this](CommandCall& call) { return handle_own_command(call); },
      [this](std::string_view plugin, CommandCall& call) { return handle_plugin(plugin, call); });

  content_ = webkit_user_content_manager_new();
  const std::string allow_pattern = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow_pattern.c_str(), nullptr};
  // The bridge is injected only into the top frame, before the page's own scripts run. It is
  // injected only on pages that match the app-origin pattern.
  WebKitUserScript* script = webkit_user_script_new(
      page_bridge_script(key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // Registering with reply means each message carries a reply object, which the responder later
  // answers or rejects.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::tessavane", G_CALLBACK(on_script_message), this);

  // The order matters. The view is created with `content_`, so the content manager must exist
  // first. The window adds `view_`, so the view must exist before the window. Attaching last means
  // events can reach the view only once it is fully wired.
  build_web_view(web_context);
  build_window();
  app_->attach(view_);
}

// Detaching first makes any delivery still queued find no view.
MainWindow::~MainWindow() {
  app_->detach();
  if (window_) {
    // Signals are disconnected before the destroy so that `on_destroy`, and its `gtk_main_quit`,
    // does not run while the object is being torn down. When the window was already destroyed,
    // `on_destroy` has nulled `window_` and this block is skipped.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
    g_object_unref(content_);
  }
}

void MainWindow::build_web_view(WebKitWebContext* web_context) {
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content_, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                       nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The inspector follows the test-build option. Scripts cannot open windows on their own, and
  // console output is kept off stdout.
  webkit_settings_set_enable_developer_extras(settings, options_.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // The window's minimum size is its page's.
  gtk_widget_set_size_request(GTK_WIDGET(view_), context_.config.main_window.min_width,
                              context_.config.main_window.min_height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void MainWindow::build_window() {
  const config::WindowConfig& config = context_.config.main_window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_resizable(window, config.resizable);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  const config::WindowIcon& icon = context_.default_window_icon;
  // The pixel buffer must hold exactly 4 bytes per pixel. For example, a 32×32 icon needs 4096
  // bytes; any other length leaves the default icon in place.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
    // The pixels stay in read-only data; the pixbuf only points at them.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    gtk_window_set_default_icon(pixbuf);  // the dialogs carry it too
    g_object_unref(pixbuf);
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // When the page asks to close, through the view's "close" signal, the window is destroyed just
  // as its close button would destroy it.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

void MainWindow::open() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  webkit_web_view_load_uri(view_, start_uri(context_.config.main_window.url).c_str());
}

void MainWindow::close() {
  if (window_) gtk_widget_destroy(window_);
}

bool MainWindow::handle_own_command(CommandCall& call) {
  // Test-build commands get the first chance. The program's own handler runs only when they
  // decline, and the result is false when neither handles the call.
  if (options_.extra_commands && options_.extra_commands(call)) return true;
  return own_commands_ && own_commands_(call);
}

bool MainWindow::handle_plugin(std::string_view plugin, CommandCall& call) {
  // The event, app, resources, window and path plugins always answer. Dialog, shell and fs answer
  // only when the builder loaded them. `window` is null after the window is destroyed, and the
  // handlers receive it as it is.
  auto loaded = [&](Plugin p) { return std::find(plugins_.begin(), plugins_.end(), p) != plugins_.end(); };
  GtkWindow* window = window_ ? GTK_WINDOW(window_) : nullptr;
  if (plugin == "event") return handle_event_plugin(app_->event_hub(), call);
  if (plugin == "app") return handle_app_plugin(context_.config, call);
  if (plugin == "resources") return handle_resources_plugin(fs_resources_, call);
  if (plugin == "window") return handle_window_plugin(window, call);
  if (plugin == "path") return handle_path_plugin(call);
  if (plugin == "dialog" && loaded(Plugin::kDialog)) return handle_dialog_plugin(window, call);
  if (plugin == "shell" && loaded(Plugin::kShell)) return handle_shell_plugin(window, call);
  if (plugin == "fs" && loaded(Plugin::kFs)) return handle_fs_plugin(*fs_scope_, fs_resources_, call);
  return false;
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto responder = make_reply_responder(reply);
  // The page receives only a generic refusal, while the specific reason goes to
  // `report_refused_request`.
  if (!jsc_value_is_string(value)) {
    report_refused_request("its message was not text");
    responder->reject(Json("command request refused"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto request = parse_ipc_request(text ? text : "");
  g_free(text);
  if (!request) {
    report_refused_request("its message was malformed");
    responder->reject(Json("command request refused"));
    return TRUE;
  }
  // The call is marked as coming from the app origin only if the view's current URI is on that
  // origin. A null URI counts as not on it.
  const char* uri = webkit_web_view_get_uri(self->view_);
  config::CallOrigin origin{std::string(self->context_.config.main_window.label), uri && is_app_origin(uri)};
  self->router_->route(std::move(request).value(), origin, self->app_, std::move(responder));
  return TRUE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Response decisions and other non-navigation types return FALSE, which leaves them to WebKit's
  // default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: a link meant for one opens in the system when it may.
    webkit_policy_decision_ignore(decision);
    // A link is opened in the system only when it comes from a user gesture and `is_openable_link`
    // accepts it. The outcome of opening it is ignored.
    if (webkit_navigation_action_is_user_gesture(action) && is_openable_link(target)) {
      (void)open_link_in_system(GTK_WINDOW(self->window_), target);
    }
    return TRUE;
  }
  // The window shows the app's own origin and nothing else.
  if (may_show_in_window(target)) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A new page starts with no listeners; the old page's are gone with it.
  if (event == WEBKIT_LOAD_STARTED) self->app_->event_hub().clear();
  // Frames may show about:blank; the main frame never stays off the app origin.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(self->view_);
    // If a committed main-frame URI is missing or off the app origin, the start page is loaded
    // instead.
    if (!uri || !is_app_origin(uri)) {
      webkit_web_view_load_uri(self->view_, start_uri(self->context_.config.main_window.url).c_str());
    }
  }
  if (event == WEBKIT_LOAD_FINISHED && self->options_.on_page_loaded) self->options_.on_page_loaded();
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A termination requested through the API is deliberate, so it is not treated as a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The page's state lives in its storage, so a fresh load recovers it; but a page that keeps
  // crashing is left alone rather than reloaded in a loop.
  constexpr gint64 kMinInterval = 10 * G_USEC_PER_SEC;
  gint64 now = g_get_monotonic_time();
  // A zero value means no reload has happened yet. For example, a crash at 0 s reloads the page, a
  // crash at 4 s is ignored, and a crash at 12 s reloads again. The time is updated only when a
  // reload actually happens.
  if (self->last_crash_reload_us_ != 0 && now - self->last_crash_reload_us_ < kMinInterval) return;
  self->last_crash_reload_us_ = now;
  webkit_web_view_load_uri(self->view_, start_uri(self->context_.config.main_window.url).c_str());
}

// Detaching stops deliveries to the destroyed view. Nulling `window_` makes `close`,
// `handle_plugin` and the destructor skip the window. Quitting the loop returns control to
// `GtkShell::run`.
void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->app_->detach();
  self->window_ = nullptr;
  gtk_main_quit();
}

}  // namespace tessavane::shell::gtk
