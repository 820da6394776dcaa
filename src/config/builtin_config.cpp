/*
 * Builds the configuration that is fixed at compile time from the header's constants: the
 * application identity and main window, the package information and the window icon. The package
 * version comes from parsing the version text with parse_semver, so builtin_package_info fails if
 * that text is malformed. parse_semver and check_url are standalone text validators.
 */
#include "config/builtin_config.h"

#include <charconv>
#include <string>

#include "config/window_icon_pixels.h"

namespace tessavane::config {

AppConfig builtin_app_config() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kVersionText;
  config.identifier = kIdentifier;
  config.dev_url = kDevUrl;

  WindowConfig& main = config.main_window;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1200;
  main.height = 800;
  main.min_width = 800;
  main.min_height = 600;
  main.center = false;
  main.resizable = true;
  main.zoom_hotkeys_enabled = false;
  main.incognito = false;
  return config;
}

Result<PackageInfo> builtin_package_info() {
  auto version = parse_semver(kVersionText);
  if (!version) return std::move(version).take_error();
  PackageInfo info;
  info.name = kProductName;
  info.version = *version;
  info.authors = "Tessavane";
  info.description = "Tessavane - E2E zero-trust encrypted file transfer";
  info.package_name = "tessavane";
  return info;
}

WindowIcon builtin_window_icon() { return WindowIcon{32, 32, window_icon_pixels()}; }

Result<SemVer> parse_semver(std::string_view text) {
  auto bad = [&] { return error("invalid version text: " + std::string(text)); };
  std::uint64_t parts[3];
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = text.find('.', pos);
    if (i == 2) end = text.size();
    // This rejects a missing dot ("1.2" has none after its second part), an empty part ("1..2",
    // "1.2.") and the empty text.
    if (end == std::string_view::npos || end == pos) return bad();
    auto digits = text.substr(pos, end - pos);
    // A lone "0" is allowed, but "01" is not.
    if (digits.size() > 1 && digits[0] == '0') return bad();
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    // from_chars also fails on a value that does not fit in 64 bits and on any non-digit,
    // including a sign.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return bad();
    pos = end + 1;
  }
  return SemVer{parts[0], parts[1], parts[2]};
}

Status check_url(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.substr(0, scheme.size()) == scheme) {
      auto rest = text.substr(scheme.size());
      if (!rest.empty() && rest[0] != '/' && rest[0] != ':') return {};
    }
  }
  return error("invalid URL: " + std::string(text));
}

}  // namespace tessavane::config
