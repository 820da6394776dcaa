#pragma once
// The configuration compiled into the executable: identity, the main window, package information
// and the window icon.

#include <cstdint>
#include <span>
#include <string_view>

#include "config/app_config.h"
#include "support/result.h"

namespace tessavane::config {

inline constexpr std::string_view kProductName = "Tessavane";
inline constexpr std::string_view kVersionText = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.tessavane";
// Used only by a development build that loads a running front-end dev server.
inline constexpr std::string_view kDevUrl = "http://localhost:5173/";

AppConfig builtin_app_config();

// Parses the version text; fails on a text that is not MAJOR.MINOR.PATCH.
Result<PackageInfo> builtin_package_info();

// The default window icon: 32 × 32 RGBA pixels (config/icons/32x32.rgba), in read-only data.
WindowIcon builtin_window_icon();

// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// An absolute http(s) URL with a host.
Status check_url(std::string_view text);

}  // namespace tessavane::config
