/*
 * Tests stream_decrypt_batch, which downloads a published transfer's chunks from a local chunk
 * server and decrypts them into the output file. It emits one progress event per chunk and answers
 * the plaintext digest. The fixture builds arguments from a transfer. One test calls the function
 * directly on an app with no dispatcher; the other goes through command_dispatcher the way the
 * page does.
 */
#include "commands/stream_decrypt_batch.h"

#include <gtest/gtest.h>

#include "bridge/command_dispatcher.h"
#include "commands/stream_decrypt_state.h"
#include "commands/stream_write_state.h"
#include "shell/headless/headless_app.h"
#include "shell/state_registry.h"
#include "testing/chunked_transfer.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

class StreamDecryptBatchTest : public ::testing::Test {
 protected:
  // Extra slashes are appended to the base URL, and the download test still succeeds with them.
  // The key is copied from the transfer into a byte vector.
  StreamDecryptBatchArgs args_for(const testing::ChunkedTransfer& transfer) const {
    return StreamDecryptBatchArgs{output.string(), {transfer.key.begin(), transfer.key.end()},
                                  transfer.file_id, server.base_url() + "///", "Bearer abc",
                                  transfer.chunks, transfer.plaintext.size()};
  }

  testing::ScratchFolder folder;
  std::filesystem::path output = folder / "received.bin";
  // A null dispatcher suffices because the fixture's tests call the command function directly, not
  // through invoke.
  std::shared_ptr<shell::HeadlessApp> app =
      std::make_shared<shell::HeadlessApp>(std::make_shared<shell::StateRegistry>(), nullptr, "com.tessavane.test");
  testing::ChunkServer server;
};

TEST_F(StreamDecryptBatchTest, KeyOfWrongLengthCreatesNoFileAndSendsNothing) {
  auto transfer = testing::publish_transfer(server, 2, 100);
  // Keys one byte short and one byte long are both refused with the same length error.
  for (std::size_t length : {31u, 33u}) {
    auto args = args_for(transfer);
    args.aes_key.resize(length, 1);
    auto digest = stream_decrypt_batch(*app, args);
    ASSERT_FALSE(digest.ok());
    EXPECT_EQ(digest.error().text, "aes_key 须为 32 字节");
  }
  // An empty scratch folder and no server requests show that the key check comes before any file
  // or network work.
  EXPECT_TRUE(folder.entries().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(StreamDecryptBatchTest, DownloadsDecryptsAndReportsProgress) {
  auto transfer = testing::publish_transfer(server, 5, 4000, 1);
  auto digest = stream_decrypt_batch(*app, args_for(transfer));
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(*digest, testing::sha256_of(transfer.plaintext));
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
  auto events = app->events();
  // Five chunks give five events; the last is decrypt-progress with [5,5], chunks done and total.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back().first, "decrypt-progress");
  EXPECT_EQ(events.back().second.dump(), "[5,5]");
}

// The page's view of one download: the call through the bridge, the events, the answer.
TEST(StreamDecryptBatchThroughTheBridge, AnswersTheDigestAsNumbersAfterTheProgressEvents) {
  auto states = std::make_shared<shell::StateRegistry>();
  ASSERT_TRUE(states->manage(std::make_unique<StreamWriteState>()).ok());
  ASSERT_TRUE(states->manage(std::make_unique<StreamDecryptState>()).ok());
  testing::ScratchFolder folder;
  auto app = std::make_shared<shell::HeadlessApp>(states, &command_dispatcher, "com.tessavane.test");
  testing::ChunkServer server;
  auto transfer = testing::publish_transfer(server, 3, 700, 5);
  auto output = folder / "file.bin";

  // The keys are camelCase, and the key goes as an array of numbers.
  shell::Json args = {{"path", output.string()},
                      {"aesKey", transfer.key},
                      {"fileId", transfer.file_id},
                      {"baseUrl", server.base_url()},
                      {"authHeader", "Bearer abc"},
                      {"totalChunks", transfer.chunks},
                      {"expectedPlainSize", transfer.plaintext.size()}};
  auto answer = app->invoke("stream_decrypt_batch", args);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  auto digest = testing::sha256_of(transfer.plaintext);
  // The digest comes back as 32 numbers, not as text.
  EXPECT_EQ(answer.value, shell::Json(std::vector<int>(digest.begin(), digest.end())));
  std::vector<std::string> progress;
  for (auto& [name, payload] : app->events()) {
    if (name == "decrypt-progress") progress.push_back(payload.dump());
  }
  // Only progress events are kept, one per chunk and in order.
  EXPECT_EQ(progress, (std::vector<std::string>{"[1,3]", "[2,3]", "[3,3]"}));
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);

  args["aesKey"] = std::vector<int>(32, 0);  // what the front end's legacy retry looks for
  // A zero key has the right length, so the call passes the length check and fails later, with a
  // text carrying the marker checked below.
  answer = app->invoke("stream_decrypt_batch", args);
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("解密失败"), std::string::npos);
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);  // the saved file stays whole
}

}  // namespace
}  // namespace tessavane
