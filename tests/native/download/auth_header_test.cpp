/*
 * Checks the helper that turns a configured authorization string into the header value to send.
 * Leading and trailing Unicode spaces are trimmed, and a blank string means no header at all.
 * Control characters inside the value are an error.
 */
#include "download/auth_header.h"

#include <vector>

#include <gtest/gtest.h>

namespace tessavane::download {
namespace {

// A blank input is still ok(): the value is an empty optional, not an error. Spaces inside the
// value, as in "Bearer a b", are kept.
TEST(AuthHeader, TrimmedValueOrNoneWhenBlank) {
  struct Case {
    std::string given;
    std::optional<std::string> sent;
  } cases[] = {
      {"Bearer abc", "Bearer abc"},
      {"  Bearer abc \t", "Bearer abc"},
      {"\xE3\x80\x80" "Bearer abc" "\xC2\xA0", "Bearer abc"},  // ideographic and no-break spaces
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},
      {"Bearer a b", "Bearer a b"},
  };
  for (const auto& c : cases) {
    auto value = authorization_value(c.given);
    ASSERT_TRUE(value.ok()) << c.given;
    EXPECT_EQ(*value, c.sent) << c.given;
  }
}

TEST(AuthHeader, ControlCharactersInsideAreRefused) {
  for (const std::string& given : std::vector<std::string>{"Bearer a\r\nX-Evil: 1", "Bearer a\nb",
                                                          std::string("Bearer \0x", 9), "Bearer \x7F"}) {
    EXPECT_FALSE(authorization_value(given).ok()) << given;
  }
}

TEST(AuthHeader, TrimLeavesMalformedUtf8Alone) {
  // The ASCII spaces around an invalid byte are still trimmed, but the byte itself stays.
  EXPECT_EQ(trim_unicode_space(" \xFF "), "\xFF");
  // The first two bytes of the ideographic-space sequence used above, with nothing after them. An
  // incomplete sequence is not taken as a space and is kept as it is.
  EXPECT_EQ(trim_unicode_space("\xE3\x80"), "\xE3\x80");
}

}  // namespace
}  // namespace tessavane::download
