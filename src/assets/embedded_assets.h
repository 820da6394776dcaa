#pragma once

#include "assets/asset_table.h"

namespace tessavane::assets {

// The front end compiled into this executable (generated at build time).
AssetTable embedded_asset_table();

}  // namespace tessavane::assets
