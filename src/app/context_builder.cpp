/*
 * Fills an application context step by step from the built-in configuration and the given asset
 * table, stopping at the first step that fails and returning that step's error. The grants and the
 * asset provider sit behind shared pointers to const, so every copy of the context shares one
 * instance of each.
 */
#include "app/context_builder.h"

#include <memory>

#include "assets/asset_provider.h"
#include "config/builtin_config.h"
#include "config/capability_grants.h"

namespace tessavane {

Result<AppContext> build_app_context(assets::AssetTable table) {
  AppContext context;
  context.config = config::builtin_app_config();
  if (auto url = config::check_url(context.config.dev_url); !url) return std::move(url).take_error();

  auto package = config::builtin_package_info();
  if (!package) return std::move(package).take_error();
  context.package = *package;
  context.default_window_icon = config::builtin_window_icon();

  auto grants = config::builtin_capability_grants();
  if (!grants) return std::move(grants).take_error();
  context.grants = std::make_shared<const config::CapabilityGrants>(std::move(grants).value());

  context.assets = std::make_shared<const assets::AssetProvider>(table);
  return context;
}

}  // namespace tessavane
