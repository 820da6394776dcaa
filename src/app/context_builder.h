#pragma once

#include "app/app_context.h"
#include "assets/asset_table.h"
#include "support/result.h"

namespace tessavane {

// Builds the application context from the built-in configuration and the embedded assets.
Result<AppContext> build_app_context(assets::AssetTable table);

}  // namespace tessavane
