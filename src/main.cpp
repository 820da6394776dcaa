// Process entry: everything happens in run_app.
#include "app/run_app.h"
#include "assets/embedded_assets.h"
#include "shell/headless/headless_shell.h"

int main() {
  tessavane::shell::HeadlessShell shell;
  tessavane::run_app(shell, tessavane::assets::embedded_asset_table());
  return 0;
}
