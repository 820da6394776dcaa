// Process entry: everything happens in run_app. The release executable reads no arguments and no
// environment of its own.
#include "app/run_app.h"
#include "assets/embedded_assets.h"
#ifdef TESSAVANE_WITH_GTK
#include "shell/gtk/gtk_shell.h"
#else
#include "shell/headless/headless_shell.h"
#endif

int main() {
#ifdef TESSAVANE_WITH_GTK
  tessavane::shell::gtk::GtkShell shell;
#else
  tessavane::shell::HeadlessShell shell;
#endif
  tessavane::run_app(shell, tessavane::assets::embedded_asset_table());
  return 0;
}
