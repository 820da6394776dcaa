/*
 * Checks each page request in route() before delivering it. The invoke key is compared first. A
 * "plugin:" command must then pass the capability grants for its origin before it reaches the
 * plugin handler. Any other command must come from a page the shell served and goes to the
 * program's own handler. Every refusal answers through the responder.
 */
#include "shell/command_router.h"

#include <cstdio>

#include "shell/invoke_key.h"

namespace tessavane::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

void report_refused_request(std::string_view why) {
  // The string_view may lack a terminating null, so its length is passed explicitly. The flush
  // makes the line appear at once.
  std::fprintf(stderr, "tessavane: refused a command request: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
}

CommandRouter::CommandRouter(std::string invoke_key, std::shared_ptr<const config::CapabilityGrants> grants,
                             CommandHandler own_commands, PluginHandler plugins)
    : invoke_key_(std::move(invoke_key)),
      grants_(std::move(grants)),
      own_commands_(std::move(own_commands)),
      plugins_(std::move(plugins)) {}

void CommandRouter::route(IpcRequest request, const config::CallOrigin& origin, std::shared_ptr<AppHandle> app,
                          std::unique_ptr<Responder> responder) const {
  if (!invoke_keys_equal(request.key, invoke_key_)) {
    report_refused_request("it did not carry this run's invoke key");
    // The page gets only a generic text; the reason goes to standard error.
    responder->reject(Json("command request refused"));
    return;
  }

  const std::string& name = request.cmd;
  if (name.rfind(kPluginPrefix, 0) == 0) {
    if (!grants_) {
      responder->reject(Json("Command " + name + " not allowed by ACL"));
      return;
    }
    if (auto granted = config::check_plugin_grant(*grants_, name, origin); !granted) {
      responder->reject(Json(granted.error().text));
      return;
    }
    auto bar = name.find('|');
    // For "plugin:dialog|open" the plugin is "dialog" and the call's name is "open". Without a
    // '|', the plugin is everything after the prefix and the call keeps the full name.
    std::string plugin = name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
    CommandCall call{name.substr(bar + 1), std::move(request.args), std::move(app), std::move(responder)};
    if (!plugins_ || !plugins_(plugin, call)) {
      // The responder was moved into the call, so the rejection goes through the call.
      call.responder->reject(Json(name + " is not supported on this platform"));
    }
    return;
  }

  // The program's own commands pass without grants, but only ever for the pages the shell serves.
  if (!origin.local) {
    report_refused_request("it came from a page that the shell did not serve");
    responder->reject(Json("command request refused"));
    return;
  }
  CommandCall call{name, std::move(request.args), std::move(app), std::move(responder)};
  if (!own_commands_ || !own_commands_(call)) {
    call.responder->reject(Json("Command " + name + " not found"));
  }
}

}  // namespace tessavane::shell
