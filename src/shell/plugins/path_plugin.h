#pragma once
// The path plugin's text operations on paths (nothing touches the disk).

#include "shell/command_call.h"

namespace tessavane::shell {

// Handles basename, dirname, extname, is_absolute, join, normalize and resolve; false for others.
bool handle_path_plugin(CommandCall& call);

}  // namespace tessavane::shell
