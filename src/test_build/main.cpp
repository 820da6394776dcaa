// Entry of the test build (tessavane-test): the same program, plus what end-to-end tests need.
//   --automation                    lets WebKitWebDriver drive the window (it passes this itself
//                                   when the session's capabilities list it)
//   TESSAVANE_TEST_FAIL_CONTEXT=1   makes building the application context fail
//   TESSAVANE_TEST_REPORT_LOAD=1    writes "page loaded" to standard error when the page has loaded
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/run_app.h"
#include "assets/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "test_build/test_commands.h"

int main(int argc, char** argv) {
  tessavane::shell::gtk::GtkShellOptions options;
  options.developer_extras = true;
  options.extra_commands = &tessavane::test_build::test_commands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  if (const char* report = std::getenv("TESSAVANE_TEST_REPORT_LOAD"); report && std::strcmp(report, "1") == 0) {
    options.on_page_loaded = [] {
      std::fputs("page loaded\n", stderr);
      std::fflush(stderr);
    };
  }
  tessavane::shell::gtk::GtkShell shell(options);

  tessavane::ContextBuilder builder = tessavane::build_app_context;
  if (const char* fail = std::getenv("TESSAVANE_TEST_FAIL_CONTEXT"); fail && std::strcmp(fail, "1") == 0) {
    builder = [](tessavane::assets::AssetTable) -> tessavane::Result<tessavane::AppContext> {
      return tessavane::error("the test build was told to fail building the application context");
    };
  }
  tessavane::run_app(shell, tessavane::assets::embedded_asset_table(), builder);
  return 0;
}
