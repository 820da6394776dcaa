#pragma once
// Per-user folders by the XDG base-directory rules; the Linux homes of what Windows calls the
// local application-data folder.

#include <filesystem>

#include "support/result.h"

namespace tessavane {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
Result<std::filesystem::path> xdg_data_home();

}  // namespace tessavane
