/*
 * Supplies an empty asset table, with no entries and no script hashes.
 */
#include "assets/embedded_assets.h"

namespace tessavane::assets {

AssetTable embedded_asset_table() { return {}; }

}  // namespace tessavane::assets
