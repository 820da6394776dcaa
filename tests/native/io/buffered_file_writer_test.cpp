/*
 * Checks that a BufferedFileWriter on /dev/full keeps its first ENOSPC failure. After a flush or a
 * direct write has failed, every later write, flush, status query and close reports that same
 * error text. The same holds for a writer moved from the failed one.
 */
#include "io/buffered_file_writer.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_error_text.h"

namespace tessavane::io {
namespace {

// /dev/full takes the open and refuses every write with ENOSPC.
class FailedWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto created = BufferedFileWriter::create("/dev/full");
    ASSERT_TRUE(created.ok());
    writer.emplace(std::move(*created));
  }
  // Held in an optional so that SetUp can skip before any writer exists, and the fixture still
  // builds without one.
  std::optional<BufferedFileWriter> writer;
  // The expected text for each failure: whatever io_error_text gives for ENOSPC.
  const std::string no_space = io_error_text(ENOSPC);
};

TEST_F(FailedWriterTest, EveryStepAfterAFailedWriteOutReportsItAgain) {
  ASSERT_TRUE(writer->write(std::vector<std::uint8_t>(10, 1)).ok());  // buffered only
  // The flush is the first write-out to /dev/full, so the failure surfaces here and not in the
  // small write above.
  auto first = writer->flush();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text, no_space);

  // The steps run in this order, so close is tried a second time after the first close has already
  // reported the failure.
  const std::vector<std::pair<std::string, std::function<Status()>>> later{
      {"small write", [&] { return writer->write(std::vector<std::uint8_t>(1, 2)); }},
      {"large write", [&] { return writer->write(std::vector<std::uint8_t>(20000, 3)); }},
      {"empty write", [&] { return writer->write({}); }},
      {"flush", [&] { return writer->flush(); }},
      {"status", [&] { return writer->status(); }},
      {"close", [&] { return writer->close(); }},
      {"close again", [&] { return writer->close(); }},
  };
  for (const auto& [step, run] : later) {
    auto outcome = run();
    ASSERT_FALSE(outcome.ok()) << step;
    EXPECT_EQ(outcome.error().text, no_space) << step;
  }
}

TEST_F(FailedWriterTest, AMovedWriterKeepsItsFailure) {
  ASSERT_FALSE(writer->write(std::vector<std::uint8_t>(20000, 1)).ok());  // straight to the file
  // The recorded failure has to travel with the move, since only the moved-to writer is closed.
  BufferedFileWriter moved = std::move(*writer);
  EXPECT_EQ(moved.close().error().text, no_space);
}

}  // namespace
}  // namespace tessavane::io
