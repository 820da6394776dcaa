/*
 * Resolves the per-user data folder: a non-empty, absolute XDG_DATA_HOME wins; otherwise HOME
 * joined with .local/share, or an error when HOME is unset or empty.
 */
#include "support/xdg_dirs.h"

#include <cstdlib>

namespace tessavane {

Result<std::filesystem::path> xdg_data_home() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    std::filesystem::path p(data);
    // A relative value is ignored and falls through to HOME.
    if (p.is_absolute()) return p;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return error("unable to resolve the home folder: HOME is not set");
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace tessavane
