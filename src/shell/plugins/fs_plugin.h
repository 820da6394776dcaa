#pragma once
// The file-system plugin: the granted commands, each path checked against the file-access scope
// before anything is touched, and then touched where the check found it leads, following no link.

#include "config/file_access_scope.h"
#include "shell/command_call.h"
#include "shell/plugins/fs_resources.h"

namespace tessavane::shell {

// Handles the granted file-system commands; false for any other command.
bool handle_fs_plugin(const config::FileAccessScope& scope, FsResources& resources, CommandCall& call);

// The resources plugin's "close" for resources that the file-system plugin opened.
bool handle_resources_plugin(FsResources& resources, CommandCall& call);

}  // namespace tessavane::shell
