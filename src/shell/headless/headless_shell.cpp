/*
 * Builds a HeadlessApp from the builder's states and handler and hands it to the script, whose
 * Status becomes the run's result.
 */
#include "shell/headless/headless_shell.h"

namespace tessavane::shell {

Status HeadlessShell::run(ShellBuilder builder, AppContext context) {
  auto app = std::make_shared<HeadlessApp>(builder.states(), builder.handler(), std::string(context.config.identifier));
  // Without a script the run succeeds at once; the app exists only for the duration of run.
  if (!script_) return {};
  return script_(*app, context);
}

}  // namespace tessavane::shell
