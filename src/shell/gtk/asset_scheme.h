#pragma once
// Serves the application's own origin, tessavane://localhost, from the embedded asset table.

#include <memory>

#include <webkit2/webkit2.h>

#include "assets/asset_provider.h"

namespace tessavane::shell::gtk {

// Registers the scheme on the context as secure and CORS-enabled (module scripts and the web
// crypto interface need a secure origin). The provider is kept alive by the context.
void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const assets::AssetProvider> provider);

}  // namespace tessavane::shell::gtk
