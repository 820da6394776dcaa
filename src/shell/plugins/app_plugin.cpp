/*
 * Answers the app plugin's name, version, identifier and shell_version queries from the
 * application's config and the shell's version constant, resolving each as a JSON string.
 */
#include "shell/plugins/app_plugin.h"

#include <string>

namespace tessavane::shell {

bool handle_app_plugin(const config::AppConfig& config, CommandCall& call) {
  std::string_view answer;
  if (call.name == "name") answer = config.product_name;
  else if (call.name == "version") answer = config.version;
  else if (call.name == "identifier") answer = config.identifier;
  else if (call.name == "shell_version") answer = kShellVersion;
  else return false;
  // The view points into the config or a constant; its text is copied into the answer here.
  call.responder->resolve(Json(std::string(answer)));
  return true;
}

}  // namespace tessavane::shell
