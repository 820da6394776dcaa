#pragma once
// The shell's view of the embedded front end: plain bytes by key, decompressed on demand. The
// provider refers to the table in read-only data and copies none of it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "support/result.h"

namespace tessavane::assets {

class AssetProvider {
 public:
  explicit AssetProvider(AssetTable table);

  // The plain bytes of the entry with exactly this key, or none.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return table_.entries; }
  std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }

 private:
  const AssetEntry* find(std::string_view key) const;

  AssetTable table_;
  std::vector<const AssetEntry*> by_key_;  // sorted by key for binary search
};

}  // namespace tessavane::assets
