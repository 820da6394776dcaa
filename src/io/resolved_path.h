#pragma once

#include <filesystem>

#include "support/result.h"

namespace tessavane::io {

// The absolute path that `path` reaches once every symbolic link in it is followed, the last
// component's too, also when a link points at something that does not exist (yet). Fails with
// the I/O text of ELOOP for a loop (or a chain too long to follow), and with the system's text
// when a link cannot be read.
Result<std::filesystem::path> resolved_path(const std::filesystem::path& path);

}  // namespace tessavane::io
