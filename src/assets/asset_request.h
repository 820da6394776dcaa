#pragma once
// Answers the web view's requests for the application's own origin from the asset table. Any path
// that names no file gets the entry page, so that the router can draw a route after a reload.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_provider.h"
#include "support/result.h"

namespace tessavane::assets {

struct ServedAsset {
  std::string key;  // the entry that answered, e.g. "/index.html"
  std::string_view media_type;
  std::vector<std::uint8_t> body;
};

// `raw_path` is the request's path as it appears in the URL (percent-escapes not yet decoded).
// Fails with a text that begins "asset not found: " only when not even the entry page exists.
Result<ServedAsset> serve_asset(const AssetProvider& provider, std::string_view raw_path);

}  // namespace tessavane::assets
