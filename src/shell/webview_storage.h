#pragma once
// Where the web view keeps its profile (local storage, IndexedDB, caches). The place never changes
// from run to run, so the page's stored vault and session stay with it.

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace tessavane::shell {

struct WebViewStorage {
  std::filesystem::path data;   // $XDG_DATA_HOME/<identifier>/webview
  std::filesystem::path cache;  // $XDG_CACHE_HOME/<identifier>/webview
};

Result<WebViewStorage> webview_storage(std::string_view identifier);

}  // namespace tessavane::shell
