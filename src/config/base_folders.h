#pragma once
// The user's folders that scope patterns name: $HOME, $DESKTOP, $DOCUMENT and $DOWNLOAD.

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace tessavane::config {

struct BaseFolders {
  std::filesystem::path home;
  std::filesystem::path desktop;
  std::filesystem::path document;
  std::filesystem::path download;

  // The folder a variable such as "$HOME" stands for, or none for an unknown variable.
  std::optional<std::filesystem::path> folder_for(std::string_view variable) const;
};

// Reads $HOME and the XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs); folders that file does
// not name take their usual names under the home folder.
Result<BaseFolders> user_base_folders();

}  // namespace tessavane::config
