#pragma once
// Everything the shell needs to run the application, built once on the context thread.

#include <memory>

#include "assets/asset_table.h"
#include "config/app_config.h"

namespace tessavane {

namespace config {
struct CapabilityGrants;
}
namespace assets {
class AssetProvider;
}

struct AppContext {
  config::AppConfig config;
  config::PackageInfo package;
  config::WindowIcon default_window_icon;
  std::shared_ptr<const config::CapabilityGrants> grants;
  std::shared_ptr<const assets::AssetProvider> assets;
};

}  // namespace tessavane
