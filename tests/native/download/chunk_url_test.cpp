/*
 * Checks the three helpers that build a chunk's download URL. They strip trailing slashes from the
 * base, percent-encode the file id as a single path segment, and join base, encoded id and decimal
 * index under /files/download/…/chunk/.
 */
#include "download/chunk_url.h"

#include <gtest/gtest.h>

namespace tessavane::download {
namespace {

// Only '/' is stripped, and every trailing one: a trailing space stops the stripping, and "///"
// becomes empty.
TEST(ChunkUrl, DropsEveryTrailingSlashAndNothingElse) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"https://files.example/api///", "https://files.example/api"},
      {"https://files.example/api/ ", "https://files.example/api/ "},
      {"https://files.example", "https://files.example"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_trailing_slashes(c.given), c.expected) << c.given;
}

// Letters, digits and -_.~ pass through. Everything else, each UTF-8 byte included, becomes %XX in
// upper-case hex. A whole segment of "." or ".." is encoded as well, so it cannot act as a dot
// segment. Inside a longer id, as in "../x", the dots stay and only the slash is encoded.
TEST(ChunkUrl, FileIdStaysOnePathSegment) {
  struct Case {
    const char* id;
    const char* encoded;
  } cases[] = {
      {"5b7e0c2a-8d41-4f6e-9a3b-1c2d3e4f5a6b", "5b7e0c2a-8d41-4f6e-9a3b-1c2d3e4f5a6b"},
      {"a_b.c~d", "a_b.c~d"},
      {"../x", "..%2Fx"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a b?c#d%e", "a%20b%3Fc%23d%25e"},
      {"\xE5\x9D\x97", "%E5%9D%97"},
      {"x\r\nHost: y", "x%0D%0AHost%3A%20y"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.id), c.encoded) << c.id;
}

TEST(ChunkUrl, JoinsBaseFileIdAndDecimalIndex) {
  EXPECT_EQ(chunk_url("https://h/api", "id/1", 0), "https://h/api/files/download/id%2F1/chunk/0");
  // An empty base leaves just the path, and the largest uint32 index is written in full.
  EXPECT_EQ(chunk_url("", "f", 4294967295u), "/files/download/f/chunk/4294967295");
}

}  // namespace
}  // namespace tessavane::download
