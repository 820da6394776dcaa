/*
 * Checks the built-in application settings, package information, window icon, version parsing and
 * the assembled application context against fixed values.
 */
#include "config/builtin_config.h"

#include <gtest/gtest.h>

#include "app/context_builder.h"
#include "assets/asset_provider.h"
#include "config/capability_grants.h"

namespace tessavane::config {
namespace {

TEST(BuiltinConfig, DescribesTheApplicationAndItsMainWindow) {
  AppConfig config = builtin_app_config();
  EXPECT_EQ(config.product_name, "Tessavane");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.tessavane");
  const WindowConfig& w = config.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessavane");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(800, 600));
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
}

TEST(BuiltinConfig, PackageInformationAndIcon) {
  auto info = builtin_package_info();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->name, "Tessavane");
  EXPECT_EQ(info->version.major, 0u);
  EXPECT_EQ(info->version.minor, 1u);
  EXPECT_EQ(info->version.patch, 0u);
  EXPECT_EQ(info->authors, "Tessavane");
  EXPECT_EQ(info->description, "Tessavane - E2E zero-trust encrypted file transfer");
  EXPECT_EQ(info->package_name, "tessavane");

  WindowIcon icon = builtin_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 4096 bytes is 32 by 32 pixels at 4 bytes of RGBA each.
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

TEST(ParseSemver, AcceptsOnlyPlainVersions) {
  auto v = parse_semver("12.0.345");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->patch, 345u);
  // Each rejected form breaks one rule: wrong part count, a leading zero, a non-digit, an empty
  // part, a suffix, a sign or a trailing blank.
  for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "0..1", "0.1.0-beta", "-1.0.0", "0.1.0 "}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  }
}

TEST(ContextBuilder, BuildsTheWholeContext) {
  // An empty asset table is enough to build the context.
  auto context = build_app_context(assets::AssetTable{});
  ASSERT_TRUE(context.ok()) << context.error().text;
  EXPECT_EQ(context->config.identifier, "com.tessavane");
  ASSERT_NE(context->grants, nullptr);
  // The context carries the same 111 allowed commands as the built-in grant table.
  EXPECT_EQ(context->grants->allowed_commands.size(), 111u);
  ASSERT_NE(context->assets, nullptr);
  EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
  // The development URL must itself pass check_url.
  EXPECT_TRUE(check_url(context->config.dev_url).ok());
}

}  // namespace
}  // namespace tessavane::config
