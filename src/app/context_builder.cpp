#include "app/context_builder.h"

namespace tessavane {

Result<AppContext> build_app_context(assets::AssetTable) {
  AppContext context;
  context.config.product_name = "Tessavane";
  context.config.version = "0.1.0";
  context.config.identifier = "com.tessavane";
  return context;
}

}  // namespace tessavane
