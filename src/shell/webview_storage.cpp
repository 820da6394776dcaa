/*
 * Builds the web view's data and cache folders under the XDG base folders, each followed by the
 * identifier and "webview", failing with the first error text when a base cannot be found.
 */
#include "shell/webview_storage.h"

#include <cstdlib>

#include "support/xdg_dirs.h"

namespace tessavane::shell {
namespace {

Result<std::filesystem::path> xdg_cache_home() {
  // Only an absolute XDG_CACHE_HOME is taken; an empty or relative value falls back to
  // $HOME/.cache.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return std::filesystem::path(cache);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return error("unable to resolve the home folder: HOME is not set");
  return std::filesystem::path(home) / ".cache";
}

}  // namespace

Result<WebViewStorage> webview_storage(std::string_view identifier) {
  auto data = xdg_data_home();
  if (!data) return std::move(data).take_error();
  auto cache = xdg_cache_home();
  if (!cache) return std::move(cache).take_error();
  return WebViewStorage{*data / identifier / "webview", *cache / identifier / "webview"};
}

}  // namespace tessavane::shell
