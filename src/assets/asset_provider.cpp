#include "assets/asset_provider.h"

#include <algorithm>

#include "assets/brotli_decode.h"

namespace tessavane::assets {

AssetProvider::AssetProvider(AssetTable table) : table_(table) {
  by_key_.reserve(table_.entries.size());
  for (const auto& entry : table_.entries) by_key_.push_back(&entry);
  std::sort(by_key_.begin(), by_key_.end(), [](const AssetEntry* a, const AssetEntry* b) { return a->key < b->key; });
}

const AssetEntry* AssetProvider::find(std::string_view key) const {
  auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                             [](const AssetEntry* e, std::string_view k) { return e->key < k; });
  if (it == by_key_.end() || (*it)->key != key) return nullptr;
  return *it;
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  auto plain = brotli_decompress(entry->brotli);
  // The table is built from compressed files at build time; a stream that fails to decode means a
  // broken build, which serving nothing makes visible.
  if (!plain) return std::nullopt;
  return std::move(plain).value();
}

}  // namespace tessavane::assets
