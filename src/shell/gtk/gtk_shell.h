#pragma once
// The desktop shell on WebKitGTK: one window "main" whose web view shows the embedded front end
// under tessavane://localhost and reaches native code through the command bridge.

#include <functional>

#include "app/app_context.h"
#include "shell/shell_builder.h"

namespace tessavane::shell::gtk {

struct GtkShellOptions {
  // Test builds only: let WebKitWebDriver drive the window, and offer the web inspector.
  bool automation = false;
  bool developer_extras = false;
  // Test builds only: commands tried before the program's own.
  CommandHandler extra_commands;
  // Test builds only: called on the main thread each time the page has finished loading.
  std::function<void()> on_page_loaded;
};

class GtkShell : public ShellBackend {
 public:
  explicit GtkShell(GtkShellOptions options = {}) : options_(std::move(options)) {}

  Status run(ShellBuilder builder, AppContext context) override;

 private:
  GtkShellOptions options_;
};

}  // namespace tessavane::shell::gtk
