#pragma once
// The build step behind the embedded asset table: every file of the front end's build output,
// brotli-compressed, with the CSP hash of every script, and the C++ source that holds them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace tessavane::assets {

struct BundledAsset {
  std::string key;                      // "/index.html", "/assets/index-FppyKGov.js"
  std::vector<std::uint8_t> compressed;  // a complete brotli stream, also for tiny files
  std::string script_hash;               // "'sha256-<base64>'" for ".js" files, else empty
};

// Every regular file under `folder`, sorted by key. Fails when there is no index.html.
Result<std::vector<BundledAsset>> bundle_assets(const std::filesystem::path& folder);

// "'sha256-" + padded standard base64 of SHA-256(bytes) + "'".
std::string csp_script_hash(const std::vector<std::uint8_t>& bytes);

// The C++ source that defines embedded_asset_table() with these assets.
std::string asset_table_source(const std::vector<BundledAsset>& assets, const std::string& origin_note);

}  // namespace tessavane::assets
