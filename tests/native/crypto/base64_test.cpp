#include "crypto/base64.h"

#include <gtest/gtest.h>

namespace tessavane::crypto {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), text);
    auto decoded = decode_base64_strict(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().text;
    EXPECT_EQ(*decoded, bytes_of(plain)) << text;
  }
}

TEST(Base64, StrictDecodingNamesTheFirstFault) {
  const std::pair<std::string, std::string> cases[] = {
      // Characters outside the alphabet, blanks and line breaks included.
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
      {" Zm8=", "Invalid symbol 32, offset 0."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zm8=\n", "Invalid symbol 61, offset 3."},  // padding followed by more is no padding
      // "=" anywhere but the last two places of the final group.
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"=Zm8", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm9v====", "Invalid symbol 61, offset 4."},
      {"Zm8==", "Invalid symbol 61, offset 4."},
      {"Zm9vY===", "Invalid symbol 61, offset 5."},
      // A final group of one symbol.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      // Padding missing or short.
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9vYmE", "Invalid padding"},
      // Bits that carry no data must be zero.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zh", "Invalid padding"},  // padding is checked before the unused bits
  };
  for (const auto& [text, message] : cases) {
    auto decoded = decode_base64_strict(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error().text, message) << text;
  }
}

TEST(Base64, EmptyTextIsZeroBytes) {
  auto decoded = decode_base64_strict("");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->empty());
}

}  // namespace
}  // namespace tessavane::crypto
