/*
 * Checks two request-path helpers. Percent decoding turns valid escapes into bytes, replaces each
 * byte that is not valid UTF-8, and keeps malformed escapes as text. Media type lookup works from
 * the file extension.
 */
#include "assets/request_path.h"

#include <gtest/gtest.h>

#include "assets/media_type.h"

namespace tessavane::assets {
namespace {

TEST(PercentDecodePath, DecodesEscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode_path("/%E4%B8%AD"), "/\xE4\xB8\xAD");
  EXPECT_EQ(percent_decode_path("/%FF.js"), "/\xEF\xBF\xBD.js");
  EXPECT_EQ(percent_decode_path("/%C0%AF"), "/\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
  // A trailing percent sign, or an escape without two hex digits after it, is kept literally
  // rather than refused.
  EXPECT_EQ(percent_decode_path("/100%"), "/100%");
  EXPECT_EQ(percent_decode_path("/%zz%4"), "/%zz%4");
}

TEST(MediaType, FollowsTheExtension) {
  EXPECT_EQ(media_type_for("/index.html"), "text/html");
  // The extension match ignores case, so .JS gives the same type as .js.
  EXPECT_EQ(media_type_for("/assets/x.JS"), "text/javascript");
  EXPECT_EQ(media_type_for("/assets/x.wasm"), "application/wasm");
  EXPECT_EQ(media_type_for("/assets/font.woff2"), "font/woff2");
  EXPECT_EQ(media_type_for("/assets/data.json"), "application/json");
  EXPECT_EQ(media_type_for("/assets.d/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace tessavane::assets
