#pragma once

#include <string_view>

namespace tessavane::config {

// The capability document of the main window (config/capabilities/main-window.json), compiled in.
std::string_view capability_document();

}  // namespace tessavane::config
