/*
 * Resolves the home, desktop, documents and download folders from HOME, XDG_CONFIG_HOME and the
 * user-dirs.dirs file. read_user_dirs parses that file into a map from key to path.
 * user_base_folders takes each XDG key from that map, or else a fixed name under home. folder_for
 * then maps a scope variable to one of the four paths.
 */
#include "config/base_folders.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace tessavane::config {
namespace {

// Lines look like: XDG_DESKTOP_DIR="$HOME/Desktop"
std::map<std::string, std::filesystem::path> read_user_dirs(const std::filesystem::path& file,
                                                            const std::filesystem::path& home) {
  std::map<std::string, std::filesystem::path> dirs;
  // A missing or unreadable file yields an empty map, so every folder takes its fallback.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // Only double-quoted values count; an unquoted line such as XDG_MUSIC_DIR=$HOME/Music is
    // skipped.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      // Example: "$HOME/Desktop" with home /home/u becomes /home/u/Desktop; substr(5) drops the
      // five characters of "$HOME".
      value = home.string() + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    // A key that appears twice keeps its last value.
    dirs[key] = std::filesystem::path(value).lexically_normal();
  }
  return dirs;
}

}  // namespace

std::optional<std::filesystem::path> BaseFolders::folder_for(std::string_view variable) const {
  if (variable == "$HOME") return home;
  if (variable == "$DESKTOP") return desktop;
  if (variable == "$DOCUMENT") return document;
  if (variable == "$DOWNLOAD") return download;
  return std::nullopt;
}

Result<BaseFolders> user_base_folders() {
  const char* home_env = std::getenv("HOME");
  // A missing or relative HOME fails the whole call, since every fallback is built on it.
  if (!home_env || home_env[0] != '/') return error("unable to resolve the home folder: HOME is not set");
  std::filesystem::path home = std::filesystem::path(home_env).lexically_normal();
  std::filesystem::path config_home = home / ".config";
  // A relative XDG_CONFIG_HOME is ignored and ~/.config is used.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') config_home = c;

  auto dirs = read_user_dirs(config_home / "user-dirs.dirs", home);
  auto pick = [&](const char* key, const char* fallback) {
    auto it = dirs.find(key);
    return it != dirs.end() ? it->second : home / fallback;
  };
  BaseFolders folders;
  folders.home = home;
  folders.desktop = pick("XDG_DESKTOP_DIR", "Desktop");
  folders.document = pick("XDG_DOCUMENTS_DIR", "Documents");
  folders.download = pick("XDG_DOWNLOAD_DIR", "Downloads");
  return folders;
}

}  // namespace tessavane::config
