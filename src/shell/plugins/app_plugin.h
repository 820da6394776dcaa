#pragma once
// The app plugin's queries that this platform answers: name, version, identifier.

#include "config/app_config.h"
#include "shell/command_call.h"

namespace tessavane::shell {

// The shell's own version, reported by "shell_version".
inline constexpr std::string_view kShellVersion = "0.1.0";

// Handles name, version, identifier and shell_version; false for any other command.
bool handle_app_plugin(const config::AppConfig& config, CommandCall& call);

}  // namespace tessavane::shell
