/*
 * Tests the decrypt session. A session is opened on an output path with a 32-byte key and a file
 * id, fed sealed ciphertext in any number of appends, and turned into plaintext by one flush per
 * chunk index. It is closed by end, which returns the SHA-256 of all plaintext written. All four
 * calls share one StreamDecryptState, and the tests fix how each failed call leaves that state:
 * kept, emptied of pending bytes, or closed. Small chunks wait in an output buffer, so a write
 * failure can surface only at end or at the next open.
 */
#include "commands/stream_decrypt_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "testing/chunk_sealing.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

using ::testing::StartsWith;
using testing::Bytes;

// Given both to seal_chunk and to every open, so the only mismatch a test ever makes is the chunk
// index.
const std::string kFileId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

class StreamDecryptSessionTest : public ::testing::Test {
 protected:
  // Copies the test key into the plain byte vector that stream_decrypt_open takes.
  std::vector<std::uint8_t> key_bytes() const { return {key.begin(), key.end()}; }
  // Seals plain as chunk index for kFileId under key; flushing those bytes under any other index
  // fails, as the second test shows.
  Bytes sealed(std::uint32_t index, const Bytes& plain) const { return testing::seal_chunk(key, kFileId, index, plain); }
  // ASSERT_TRUE here only leaves this helper, so after a failed open the calling test keeps
  // running, already marked failed.
  void open(const std::filesystem::path& path) { ASSERT_TRUE(stream_decrypt_open(state, path, key_bytes(), kFileId).ok()); }
  // Appends the whole sealed chunk in one piece and hands back only the flush's status, the step
  // where decryption and writing happen; a failed append is still recorded by EXPECT_TRUE.
  Status feed(std::uint32_t index, const Bytes& plain) {
    EXPECT_TRUE(stream_decrypt_append_ciphertext(state, sealed(index, plain)).ok());
    return stream_decrypt_flush_chunk(state, index);
  }

  testing::ScratchFolder folder;
  std::filesystem::path output = folder / "plain.bin";
  testing::ChunkKey key = testing::test_key(3);
  // Fresh for each test, so it starts with no session open.
  StreamDecryptState state;
  // 3000 bytes is below the 8192-byte threshold noted above the failed-write test, so this chunk
  // stays in the buffer after its flush.
  Bytes first = testing::pattern_bytes(3000, 1);
  // 20000 bytes is above that threshold, so this chunk is written through to the file when
  // flushed.
  Bytes second = testing::pattern_bytes(20000, 2);
};

// Ciphertext may arrive in any split: flush decrypts whatever has been appended since the last
// flush as one chunk.
TEST_F(StreamDecryptSessionTest, ChunksAppendedInPiecesAreWrittenAndHashedInFlushOrder) {
  open(output);
  Bytes chunk = sealed(1, second);
  // std::min keeps the last piece from running past the end when the sealed size is not a multiple
  // of 4096.
  for (std::size_t at = 0; at < chunk.size(); at += 4096) {
    Bytes piece(chunk.begin() + at, chunk.begin() + std::min(chunk.size(), at + 4096));
    ASSERT_TRUE(stream_decrypt_append_ciphertext(state, piece).ok());
  }
  ASSERT_TRUE(stream_decrypt_flush_chunk(state, 1).ok());
  ASSERT_TRUE(feed(0, first).ok());  // indexes only bind the seal; order is the caller's
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok()) << digest.error().text;

  // Chunk 1's plaintext comes first because it was flushed first; the file and the hash follow
  // flush order.
  Bytes expected = second;
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(testing::read_file_bytes(output), expected);
  EXPECT_EQ(*digest, testing::sha256_of(expected));
}

// A flush with nothing pending, or with too few bytes to be a sealed chunk, fails with an error
// naming the index and the pending count, and the pending bytes are dropped either way.
TEST_F(StreamDecryptSessionTest, FailedFlushesConsumeThePendingBytesAndKeepTheSession) {
  open(output);
  // Nothing appended yet, so the pending count in the message is 0.
  auto empty = stream_decrypt_flush_chunk(state, 3);
  EXPECT_EQ(empty.error().text, "块 3 长度异常: 0");
  ASSERT_TRUE(stream_decrypt_append_ciphertext(state, Bytes(27, 1)).ok());
  EXPECT_EQ(stream_decrypt_flush_chunk(state, 4).error().text, "块 4 长度异常: 27");
  EXPECT_EQ(stream_decrypt_flush_chunk(state, 4).error().text, "块 4 长度异常: 0");  // the 27 bytes are gone

  // Sealed as chunk 5 but flushed as 6, so decryption fails; the session stays open and the next
  // chunk still decrypts.
  ASSERT_TRUE(stream_decrypt_append_ciphertext(state, sealed(5, first)).ok());
  EXPECT_THAT(stream_decrypt_flush_chunk(state, 6).error().text, StartsWith("块 6 解密失败: "));
  ASSERT_TRUE(feed(6, second).ok());
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok());
  // Only the chunk that decrypted reaches the file and the hash; failed flushes add nothing.
  EXPECT_EQ(testing::read_file_bytes(output), second);
  EXPECT_EQ(*digest, testing::sha256_of(second));
}

// Before any open, each call returns the not-open error instead of acting on an empty state.
TEST_F(StreamDecryptSessionTest, WithoutASessionEveryStepIsRefused) {
  EXPECT_EQ(stream_decrypt_append_ciphertext(state, {1}).error().text, "stream_decrypt 未 open");
  EXPECT_EQ(stream_decrypt_flush_chunk(state, 0).error().text, "stream_decrypt 未 open");
  EXPECT_EQ(stream_decrypt_end(state).error().text, "stream_decrypt 未 open");

  open(output);
  // With no chunks, end leaves an empty file and returns the SHA-256 of zero bytes.
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(*digest, testing::sha256_of({}));
  EXPECT_EQ(std::filesystem::file_size(output), 0u);
  // end closes the session, so a second end is refused like a call made before open.
  EXPECT_EQ(stream_decrypt_end(state).error().text, "stream_decrypt 未 open");
}

// The key length is checked before the new path is created, and the session already open survives
// to end with its bytes.
TEST_F(StreamDecryptSessionTest, KeyOfWrongLengthTouchesNoFileAndKeepsTheOpenSession) {
  open(output);
  ASSERT_TRUE(feed(0, first).ok());
  // 31 and 33 lie on either side of the required 32, and 0 is an empty key.
  for (std::size_t length : {31u, 33u, 0u}) {
    auto other = folder / ("other-" + std::to_string(length));
    EXPECT_EQ(stream_decrypt_open(state, other, Bytes(length, 1), kFileId).error().text, "aes_key 须为 32 字节");
    EXPECT_FALSE(std::filesystem::exists(other));
  }
  ASSERT_TRUE(stream_decrypt_end(state).ok());
  EXPECT_EQ(testing::read_file_bytes(output), first);
}

// Opening a new path ends the old session first, so its buffered 3000 bytes are in the old file as
// soon as the second open returns.
TEST_F(StreamDecryptSessionTest, OpeningAnotherPathWritesOutTheOldSession) {
  open(output);
  ASSERT_TRUE(feed(0, first).ok());  // small enough to sit in the buffer
  auto next = folder / "next.bin";
  open(next);
  EXPECT_EQ(testing::read_file_bytes(output), first);
  ASSERT_TRUE(feed(0, second).ok());
  ASSERT_TRUE(stream_decrypt_end(state).ok());
  EXPECT_EQ(testing::read_file_bytes(next), second);
}

// Reopening the open path truncates it, and the old session's buffered chunk is not written into
// the new file afterwards.
TEST_F(StreamDecryptSessionTest, ReopeningTheOpenPathStartsAFileOfItsOwn) {
  open(output);
  ASSERT_TRUE(feed(0, second).ok());  // written through to the file
  ASSERT_TRUE(feed(1, first).ok());   // still in the buffer
  open(output);
  Bytes small = testing::pattern_bytes(100, 9);
  ASSERT_TRUE(feed(0, small).ok());
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok());
  // Only the 100 new bytes: neither the written 20000 nor the buffered 3000 survive.
  EXPECT_EQ(testing::read_file_bytes(output), small);
  EXPECT_EQ(*digest, testing::sha256_of(small));
}

// /dev/full accepts the open and fails every write with ENOSPC (os error 28); the 3000 buffered
// bytes meet it only at end.
TEST_F(StreamDecryptSessionTest, EndReportsAFinalWriteThatNeverReachedTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  open("/dev/full");
  ASSERT_TRUE(feed(0, first).ok());  // buffered; the device refuses it at the end
  auto digest = stream_decrypt_end(state);
  ASSERT_FALSE(digest.ok());
  EXPECT_THAT(digest.error().text, ::testing::EndsWith("(os error 28)"));
  // end closes the session even though its final write failed.
  EXPECT_EQ(stream_decrypt_end(state).error().text, "stream_decrypt 未 open");
}

// The old session's failed write-out makes open fail before the new path is created.
TEST_F(StreamDecryptSessionTest, OpenReportsTheOldSessionsFailedWriteOutAndCreatesNothing) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  open("/dev/full");
  ASSERT_TRUE(feed(0, first).ok());
  auto refused = stream_decrypt_open(state, output, key_bytes(), kFileId);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().text, ::testing::EndsWith("(os error 28)"));
  EXPECT_FALSE(std::filesystem::exists(output));
  // The old session is still there, and its end tells once more that its bytes were lost.
  EXPECT_THAT(stream_decrypt_end(state).error().text, ::testing::EndsWith("(os error 28)"));
}

// A chunk of 8192 bytes or more goes straight to the file, so the device refuses it at once.
TEST_F(StreamDecryptSessionTest, ASessionWhoseWriteFailedKeepsFailingUntilItEnds) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Exact ENOSPC text, which every later call must repeat word for word.
  const std::string no_space = io::io_error_text(ENOSPC);
  open("/dev/full");
  // 20000 bytes are written through at once, so the flush itself fails.
  ASSERT_EQ(feed(0, second).error().text, no_space);
  // The session is now marked failed: this append would write nothing, yet it returns the same
  // error.
  EXPECT_EQ(stream_decrypt_append_ciphertext(state, sealed(1, first)).error().text, no_space);
  EXPECT_EQ(stream_decrypt_flush_chunk(state, 1).error().text, no_space);
  // end reports the failure once more and closes the session.
  EXPECT_EQ(stream_decrypt_end(state).error().text, no_space);
  EXPECT_EQ(stream_decrypt_end(state).error().text, "stream_decrypt 未 open");
  // A new session starts clean.
  open(output);
  ASSERT_TRUE(feed(0, first).ok());
  // The failure does not carry into a new session, which hashes only its own bytes.
  EXPECT_EQ(*stream_decrypt_end(state), testing::sha256_of(first));
}

// A lock poisoned through its guard makes every call, open included, return kPoisonedLockText
// instead of touching the session.
TEST_F(StreamDecryptSessionTest, PoisonedLockIsReportedByEveryStep) {
  {
    // The block ends the guard's lifetime before the calls below; the poison mark outlives it.
    auto guard = state.session.lock();
    ASSERT_TRUE(guard.ok());
    guard->poison();
  }
  EXPECT_EQ(stream_decrypt_open(state, output, key_bytes(), kFileId).error().text, kPoisonedLockText);
  EXPECT_EQ(stream_decrypt_append_ciphertext(state, {1}).error().text, kPoisonedLockText);
  EXPECT_EQ(stream_decrypt_flush_chunk(state, 0).error().text, kPoisonedLockText);
  EXPECT_EQ(stream_decrypt_end(state).error().text, kPoisonedLockText);
}

}  // namespace
}  // namespace tessavane
