/*
 * Plain aggregates whose string views and byte span do not own what they refer to, so that storage
 * must outlive them. AppConfig nests the main window's WindowConfig, and PackageInfo nests a
 * SemVer.
 */
#pragma once
// The application's built-in configuration: identity, package information and the main window.

#include <cstdint>
#include <span>
#include <string_view>

namespace tessavane::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  // Resizable is the only window flag that defaults to true.
  bool resizable = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, referenced in place
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view dev_url;
  WindowConfig main_window;
};

}  // namespace tessavane::config
