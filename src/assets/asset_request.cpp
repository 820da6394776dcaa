/*
 * Maps a URL path to an asset by trying, in order, the path, the path plus ".html", the path's
 * index.html and the root index.html. For example "/docs/" becomes "docs" and tries "/docs",
 * "/docs.html", "/docs/index.html", then "/index.html".
 */
#include "assets/asset_request.h"

#include <array>

#include "assets/media_type.h"
#include "assets/request_path.h"

namespace tessavane::assets {

Result<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view raw_path) {
  if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  std::string path = percent_decode_path(raw_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    std::string key = "/" + candidate;
    if (auto body = provider.get(key)) {
      return ServedAsset{key, media_type_for(key), std::move(*body)};
    }
  }
  return error("asset not found: " + path);
}

}  // namespace tessavane::assets
