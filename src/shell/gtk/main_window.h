#pragma once
// The window "main": its GTK window, its web view and every signal between them and the shell.

#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "config/file_access_scope.h"
#include "shell/command_router.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/plugins/fs_resources.h"
#include "shell/shell_builder.h"

namespace tessavane::shell::gtk {

class MainWindow {
 public:
  // The window is shown and its page loaded by `open`; closing it ends the GTK main loop.
  MainWindow(const AppContext& context, const ShellBuilder& builder, const GtkShellOptions& options,
             std::shared_ptr<GtkApp> app, WebKitWebContext* web_context);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void open();
  // Closes the window as its close button does, which ends the main loop; nothing once it is gone.
  void close();
  WebKitWebView* view() const { return view_; }

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  bool handle_plugin(std::string_view plugin, CommandCall& call);
  bool handle_own_command(CommandCall& call);
  void build_window();
  void build_web_view(WebKitWebContext* web_context);

  const AppContext& context_;
  const GtkShellOptions& options_;
  std::vector<Plugin> plugins_;
  CommandHandler own_commands_;
  std::shared_ptr<GtkApp> app_;
  std::unique_ptr<CommandRouter> router_;
  std::unique_ptr<config::FileAccessScope> fs_scope_;
  FsResources fs_resources_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  gint64 last_crash_reload_us_ = 0;
};

}  // namespace tessavane::shell::gtk
