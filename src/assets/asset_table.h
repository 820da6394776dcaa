#pragma once
// The front end compiled into the executable: brotli streams keyed by their path ("/index.html",
// "/assets/..."), and the script hashes kept beside them.

#include <cstdint>
#include <span>
#include <string_view>

namespace tessavane::assets {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  // "'sha256-<base64>'" of every script's plain bytes.
  std::span<const std::string_view> script_hashes;
};

}  // namespace tessavane::assets
