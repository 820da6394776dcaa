#include "support/utf8_text.h"

#include <gtest/gtest.h>

namespace tessavane {
namespace {

TEST(ValidUtf8, ReplacesEachMaximalIllFormedPartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain /path", "plain /path"},
      {"文件 ü 😀", "文件 ü 😀"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xE6\x96", r},                      // cut short at the end
      {"\xE6\x96x", r + "x"},               // cut short before another character
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},                  // continuation bytes alone
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(valid_utf8(bytes), text);
}

}  // namespace
}  // namespace tessavane
