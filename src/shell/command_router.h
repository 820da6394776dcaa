#pragma once
// The shell's checks between the page and native code: the invoke key, the capability grants of
// plugin commands, then delivery to a plugin or to the program's own command handler.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/capability_grants.h"
#include "config/grant_check.h"
#include "shell/command_call.h"
#include "shell/ipc_request.h"
#include "shell/shell_builder.h"

namespace tessavane::shell {

// Handles one granted plugin command; returns false when this platform does not implement it. The
// call's name is the command without its "plugin:x|" prefix.
using PluginHandler = std::function<bool(std::string_view plugin, CommandCall& call)>;

class CommandRouter {
 public:
  CommandRouter(std::string invoke_key, std::shared_ptr<const config::CapabilityGrants> grants,
                CommandHandler own_commands, PluginHandler plugins);

  // Answers the request through `responder`, now or later (from a task).
  void route(IpcRequest request, const config::CallOrigin& origin, std::shared_ptr<AppHandle> app,
             std::unique_ptr<Responder> responder) const;

 private:
  std::string invoke_key_;
  std::shared_ptr<const config::CapabilityGrants> grants_;
  CommandHandler own_commands_;
  PluginHandler plugins_;
};

// Writes the one line a refused request leaves on standard error; never any of the request.
void report_refused_request(std::string_view why);

}  // namespace tessavane::shell
