/*
 * Tests the buffered save writer: open puts a writer on a path, write_chunk adds bytes, and end
 * flushes and closes it, all through one StreamWriteState held under a lock. Writes under 8192
 * bytes collect in a buffer, and larger ones go straight to the file after whatever is buffered.
 * So a device that refuses writes shows up either at once or only at end or at the next open. A
 * failed write marks the writer failed until end, and a failed open keeps the writer that was
 * already there.
 */
#include "commands/stream_save.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "testing/chunk_sealing.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

using testing::pattern_bytes;
using testing::read_file_bytes;
using testing::ScratchFolder;

// Takes a by value so the copy can be extended and returned without touching the caller's vector.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class StreamSave : public ::testing::Test {
 protected:
  // Fresh for each test, so no writer is open at the start.
  StreamWriteState state;
  ScratchFolder folder;
};

// With no writer open, end succeeds on every call, while write_chunk reports that nothing is open.
TEST_F(StreamSave, WritingWithoutAnOpenWriterFailsAndEndingIsHarmless) {
  auto written = stream_save_write_chunk(state, {1, 2, 3});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "stream not open");
  EXPECT_TRUE(stream_save_end(state));
  EXPECT_TRUE(stream_save_end(state));
}

TEST_F(StreamSave, PiecesOfAnySizeEndUpInOrder) {
  // Sizes lie on both sides of the 8192-byte buffer: 10 and 8191 are buffered, 8192 and 20000 go
  // straight through, and each must land after what came before it.
  const auto small = pattern_bytes(10, 1), exact = pattern_bytes(8192, 2), large = pattern_bytes(20'000, 3),
             tail = pattern_bytes(8191, 4);
  ASSERT_TRUE(stream_save_open(state, folder / "out.bin"));
  for (const auto* piece : {&small, &exact, &large, &tail}) ASSERT_TRUE(stream_save_write_chunk(state, *piece));
  // An empty write is accepted and adds nothing.
  ASSERT_TRUE(stream_save_write_chunk(state, {}));
  ASSERT_TRUE(stream_save_end(state));
  EXPECT_EQ(read_file_bytes(folder / "out.bin"), concat(concat(concat(small, exact), large), tail));
  // end leaves no writer behind.
  EXPECT_EQ(stream_save_write_chunk(state, {1}).error().text, "stream not open");
}

TEST_F(StreamSave, SmallWritesStayBufferedUntilTheBufferFillsOrTheEnd) {
  ASSERT_TRUE(stream_save_open(state, folder / "out.bin"));
  ASSERT_TRUE(stream_save_write_chunk(state, pattern_bytes(100, 1)));
  // 100 bytes are below the buffer size, so nothing has reached the file yet.
  EXPECT_TRUE(read_file_bytes(folder / "out.bin").empty());
  ASSERT_TRUE(stream_save_write_chunk(state, pattern_bytes(8192, 2)));  // goes straight through, after the 100
  // 8292 is the 100 buffered bytes plus the 8192 written through; the buffer goes out first so
  // order holds.
  EXPECT_EQ(read_file_bytes(folder / "out.bin").size(), 8292u);
  ASSERT_TRUE(stream_save_end(state));
}

// Opening another path ends the first writer, so a.bin holds its 10 buffered bytes before anything
// is written to b.bin.
TEST_F(StreamSave, OpeningAnotherPathClosesTheFirstWithAllItsBytes) {
  const auto first = pattern_bytes(10, 1), second = pattern_bytes(20, 2);
  ASSERT_TRUE(stream_save_open(state, folder / "a.bin"));
  ASSERT_TRUE(stream_save_write_chunk(state, first));
  ASSERT_TRUE(stream_save_open(state, folder / "b.bin"));
  EXPECT_EQ(read_file_bytes(folder / "a.bin"), first);
  ASSERT_TRUE(stream_save_write_chunk(state, second));
  ASSERT_TRUE(stream_save_end(state));
  EXPECT_EQ(read_file_bytes(folder / "a.bin"), first);
  EXPECT_EQ(read_file_bytes(folder / "b.bin"), second);
}

// The open writer's buffered bytes must not land in the file after it was emptied for the new
// writer: that would leave the old tail (and a hole) inside the new content.
TEST_F(StreamSave, ReopeningTheOpenPathStartsItCleanly) {
  const auto fresh = pattern_bytes(5, 9);
  ASSERT_TRUE(stream_save_open(state, folder / "same.bin"));
  // 20000 bytes reach the file at once.
  ASSERT_TRUE(stream_save_write_chunk(state, pattern_bytes(20'000, 1)));
  ASSERT_TRUE(stream_save_write_chunk(state, pattern_bytes(3000, 2)));  // stays in the buffer
  ASSERT_TRUE(stream_save_open(state, folder / "same.bin"));
  ASSERT_TRUE(stream_save_write_chunk(state, fresh));
  ASSERT_TRUE(stream_save_end(state));
  // Only the 5 fresh bytes: neither the earlier 20000 nor the buffered 3000 are in the file.
  EXPECT_EQ(read_file_bytes(folder / "same.bin"), fresh);
}

// Opening inside a missing folder fails with ENOENT's text, and the writer already open keeps its
// bytes and takes more.
TEST_F(StreamSave, AFailedOpenKeepsTheOpenWriter) {
  ASSERT_TRUE(stream_save_open(state, folder / "kept.bin"));
  ASSERT_TRUE(stream_save_write_chunk(state, {1, 2}));
  auto opened = stream_save_open(state, folder / "missing" / "x.bin");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, io::io_error_text(ENOENT));
  // The text ends with the OS error number in parentheses.
  EXPECT_THAT(opened.error().text, ::testing::EndsWith(" (os error 2)"));
  ASSERT_TRUE(stream_save_write_chunk(state, {3}));
  ASSERT_TRUE(stream_save_end(state));
  EXPECT_EQ(read_file_bytes(folder / "kept.bin"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// /dev/full accepts the open and refuses every write: the last bytes never reach it.
TEST_F(StreamSave, AFailedFinalWriteOutIsReported) {
  const std::string no_space = io::io_error_text(ENOSPC);
  ASSERT_TRUE(stream_save_open(state, "/dev/full"));
  // 3 bytes only go into the buffer, so the failure waits for end.
  ASSERT_TRUE(stream_save_write_chunk(state, {1, 2, 3}));
  auto ended = stream_save_end(state);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text, no_space);
  // end closes the writer even when its write-out fails.
  EXPECT_EQ(stream_save_write_chunk(state, {1}).error().text, "stream not open");

  // Replacing the writer reports it too, and keeps the writer whose bytes were lost in view.
  ASSERT_TRUE(stream_save_open(state, "/dev/full"));
  ASSERT_TRUE(stream_save_write_chunk(state, {1, 2, 3}));
  // The replacement fails on the old writer's write-out, before next.bin is created.
  auto replaced = stream_save_open(state, folder / "next.bin");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().text, no_space);
  EXPECT_FALSE(std::filesystem::exists(folder / "next.bin"));

  // A large write goes straight to the file and fails at once.
  auto written = stream_save_write_chunk(state, pattern_bytes(10'000, 1));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, no_space);
}

TEST_F(StreamSave, AWriterThatFailedNeverReportsSuccessAgain) {
  const std::string no_space = io::io_error_text(ENOSPC);
  ASSERT_TRUE(stream_save_open(state, "/dev/full"));
  ASSERT_EQ(stream_save_write_chunk(state, pattern_bytes(10'000, 1)).error().text, no_space);
  // A one-byte write would only be buffered, yet it returns the earlier failure.
  EXPECT_EQ(stream_save_write_chunk(state, {1}).error().text, no_space);
  EXPECT_EQ(stream_save_open(state, folder / "next.bin").error().text, no_space);
  EXPECT_FALSE(std::filesystem::exists(folder / "next.bin"));
  // end reports the failure once more and empties the state.
  EXPECT_EQ(stream_save_end(state).error().text, no_space);
  // Ended, the state is empty again and a new writer works.
  ASSERT_TRUE(stream_save_open(state, folder / "next.bin"));
  ASSERT_TRUE(stream_save_write_chunk(state, {4, 5}));
  ASSERT_TRUE(stream_save_end(state));
  EXPECT_EQ(read_file_bytes(folder / "next.bin"), (std::vector<std::uint8_t>{4, 5}));
}

// Leaving a scope by an exception while the guard is held poisons the lock; afterwards each
// command returns kPoisonedLockText and open creates nothing.
TEST_F(StreamSave, APoisonedLockRefusesEveryCommand) {
  ASSERT_TRUE(stream_save_open(state, folder / "a.bin"));
  try {
    auto guard = state.writer.lock();
    throw std::runtime_error("failure inside the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(stream_save_open(state, folder / "b.bin").error().text, kPoisonedLockText);
  EXPECT_EQ(stream_save_write_chunk(state, {1}).error().text, kPoisonedLockText);
  EXPECT_EQ(stream_save_end(state).error().text, kPoisonedLockText);
  EXPECT_FALSE(std::filesystem::exists(folder / "b.bin"));
}

}  // namespace
}  // namespace tessavane
