#pragma once
// Which addresses the page may reach: its own origin in the window, a few link kinds in the system.

#include <string_view>

namespace tessavane::shell {

// The one origin the application is served from, forever (its storage lives under it).
inline constexpr std::string_view kAppScheme = "tessavane";
inline constexpr std::string_view kAppOrigin = "tessavane://localhost";

// Whether a URI lies on the application's own origin.
bool is_app_origin(std::string_view uri);

// http, https, mailto and tel links with something after the scheme; nothing else is handed to
// the system's handler.
bool is_openable_link(std::string_view uri);

}  // namespace tessavane::shell
