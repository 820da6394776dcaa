/*
 * Checks chunk decryption as seen by its callers. It covers how the two associated-data strings
 * are built from a file id and an index, and which lengths are refused before any decryption. It
 * checks that a sealed chunk opens only with its own key, file id and index, and that every
 * tampered byte is caught. It also checks how the buffer-filling form leaves a reused buffer.
 * Chunks are made with the sealing helper under the same key, file id and index that the
 * decryption is then given.
 */
#include "crypto/decrypt_chunk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto/chunk_aad.h"
#include "testing/chunk_sealing.h"

namespace tessavane::crypto {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tessavane::testing::pattern_bytes;
using tessavane::testing::seal_chunk;
using tessavane::testing::test_key;

// A fixed file id shared by the tests; the case test further down depends on it being lower case.
const std::string kFileId = "5b0c6a52-93f1-4a8e-b3d2-7f1e0c9a4d21";

// Both forms join the file id and the index with no escaping or trimming. The id " A_b:chunk:1 "
// therefore keeps its spaces and its embedded ":chunk:" text, and the largest uint32 index is
// written out in full.
TEST(ChunkAad, JoinsFileIdAndDecimalIndexVerbatim) {
  struct Case {
    std::string file_id;
    std::uint32_t index;
    std::string chunk, legacy;
  };
  const Case cases[] = {
      {"f", 0, "f_0", "f:chunk:0"},
      {"f", 12, "f_12", "f:chunk:12"},
      {"f", 4294967295u, "f_4294967295", "f:chunk:4294967295"},
      {" A_b:chunk:1 ", 3, " A_b:chunk:1 _3", " A_b:chunk:1 :chunk:3"},
      {"", 1, "_1", ":chunk:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_aad(c.file_id, c.index), c.chunk);
    EXPECT_EQ(legacy_chunk_aad(c.file_id, c.index), c.legacy);
  }
}

// The text shows the refused length and the chunk index. 27 is refused, so 28 is the shortest
// length that gets past this check.
TEST(DecryptChunk, ChunksShorterThanTheOverheadAreRefusedByLength) {
  struct Case {
    std::size_t size;
    std::uint32_t index;
    std::string text;
  };
  const Case cases[] = {{0, 0, "块 0 长度异常: 0"}, {27, 4, "块 4 长度异常: 27"}, {1, 4294967295u, "块 4294967295 长度异常: 1"}};
  for (const auto& c : cases) {
    // The bytes are all 0xAB. Only the length decides the outcome here, so the content does not
    // matter.
    auto opened = decrypt_chunk(test_key(), kFileId, c.index, std::vector<std::uint8_t>(c.size, 0xAB));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, c.text);
  }
}

TEST(DecryptChunk, OpensBothAssociatedDataFormsToTheSamePlaintext) {
  // The sizes run from an empty plaintext up to 70 000 bytes. The size also seeds the pattern, so
  // each size seals different bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{70'000}}) {
    const auto plaintext = pattern_bytes(size, static_cast<std::uint32_t>(size));
    for (bool legacy : {false, true}) {
      // Sealing and opening use the same key, id and index 9. The only change from one pass to the
      // next is which associated-data form the sealer used.
      auto opened = decrypt_chunk(test_key(), kFileId, 9, seal_chunk(test_key(), kFileId, 9, plaintext, legacy));
      ASSERT_TRUE(opened) << size << (legacy ? " legacy: " : ": ") << opened.error().text;
      EXPECT_EQ(*opened, plaintext);
    }
  }
}

TEST(DecryptChunk, AChunkOpensOnlyWhereItWasSealed) {
  const auto sealed = seal_chunk(test_key(), kFileId, 2, pattern_bytes(300, 1));
  struct Case {
    const char* what;
    ChunkKey key;
    std::string file_id;
    std::uint32_t index;
  };
  // Every case changes exactly one of key, file id and index from what the chunk was sealed under.
  // The expected text names whichever index was passed.
  const Case cases[] = {
      {"another index", test_key(), kFileId, 3},
      {"another file id", test_key(), kFileId + " ", 2},
      {"the file id in upper case", test_key(), "5B0C6A52-93F1-4A8E-B3D2-7F1E0C9A4D21", 2},
      {"another key", test_key(8), kFileId, 2},
  };
  for (const auto& c : cases) {
    auto opened = decrypt_chunk(c.key, c.file_id, c.index, sealed);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_THAT(opened.error().text, StartsWith("块 " + std::to_string(c.index) + " 解密失败: ")) << c.what;
  }
}

TEST(DecryptChunk, ChangingAnyByteOfIvCiphertextOrTagFails) {
  const auto sealed = seal_chunk(test_key(), kFileId, 0, pattern_bytes(40, 2));
  // Flips the top bit of each sealed byte in turn, one byte per pass. Whether the byte falls in
  // the IV, the ciphertext or the tag, the chunk must fail to open and the text must name chunk 0.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto tampered = sealed;
    tampered[i] ^= 0x80;
    auto opened = decrypt_chunk(test_key(), kFileId, 0, tampered);
    ASSERT_FALSE(opened) << "byte " << i;
    EXPECT_THAT(opened.error().text, StartsWith("块 0 解密失败: "));
  }
}

TEST(DecryptChunk, ATagFailureUnderBothFormsIsReportedOnce) {
  // 28 zero bytes pass the length check and then fail the tag under both associated-data forms.
  auto opened = decrypt_chunk(test_key(), kFileId, 0, std::vector<std::uint8_t>(28, 0));
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error().text, StartsWith("块 0 解密失败: "));
  // Whatever follows the prefix must not repeat the failure phrase, so the two attempts are
  // reported under a single prefix.
  EXPECT_THAT(opened.error().text.substr(std::string("块 0 解密失败: ").size()), Not(HasSubstr("解密失败")));
}

// A buffer reused from chunk to chunk must come out holding exactly the new plaintext, whatever it
// held before, and nothing at all when the chunk does not open; the chunk itself stays as it came.
TEST(DecryptChunkInto, ReusedBufferHoldsExactlyTheNewPlaintextOrNothing) {
  struct Case {
    const char* what;
    std::size_t before, size;
    bool legacy;
  };
  const Case cases[] = {
      {"shorter than the last chunk", 70'000, 300, false},
      {"longer than the last chunk", 300, 70'000, false},
      {"second associated-data form", 70'000, 4096, true},
      {"empty plaintext", 50, 0, false},
  };
  for (const auto& c : cases) {
    // The same seed, 5, is used for every size.
    const auto plaintext = pattern_bytes(c.size, 5);
    const auto sealed = seal_chunk(test_key(), kFileId, 6, plaintext, c.legacy);
    auto chunk = sealed;
    // 0xEE filler, sized differently from the plaintext, shows whether any old byte survives into
    // the result.
    std::vector<std::uint8_t> buffer(c.before, 0xEE);
    // chunk is passed as an lvalue, and the next check proves decryption left it unchanged.
    ASSERT_TRUE(decrypt_chunk_into(test_key(), kFileId, 6, chunk, buffer)) << c.what;
    EXPECT_EQ(buffer, plaintext) << c.what;
    EXPECT_EQ(chunk, sealed) << c.what;

    // Index 7 does not match the seal's index 6, so this call must fail, empty the buffer and
    // again leave the chunk as it was.
    ASSERT_FALSE(decrypt_chunk_into(test_key(), kFileId, 7, chunk, buffer)) << c.what;
    EXPECT_TRUE(buffer.empty()) << c.what;
    EXPECT_EQ(chunk, sealed) << c.what;
  }
  std::vector<std::uint8_t> buffer(100, 0xEE);
  // A chunk that fails the length check empties the buffer as well, not only one that fails
  // decryption.
  auto short_chunk = decrypt_chunk_into(test_key(), kFileId, 4, std::vector<std::uint8_t>(27, 0), buffer);
  ASSERT_FALSE(short_chunk);
  EXPECT_EQ(short_chunk.error().text, "块 4 长度异常: 27");
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace tessavane::crypto
