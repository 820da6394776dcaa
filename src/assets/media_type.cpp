/*
 * Picks a media type from the file name's last extension, compared without regard to case against
 * a fixed table, and falls back to application/octet-stream.
 */
#include "assets/media_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tessavane::assets {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view media_type_for(std::string_view path) {
  // Only the last path segment counts, so a dot in a folder name such as "/v1.2/readme" yields no
  // extension.
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercased so "/assets/Logo.SVG" finds "svg" and gets image/svg+xml; a name like
  // "archive.tar.gz" is looked up by "gz" alone.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [known, type] : kByExtension) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace tessavane::assets
