/*
 * Tests stream_decrypt_fetch_and_flush, which downloads one sealed chunk, decrypts it for a given
 * index and appends the plaintext to an open decrypt session, next to the session's own append,
 * flush and end steps. The fixture publishes three chunks of 2000 plaintext bytes on a local
 * server; url and plain give a chunk's address and its expected plaintext. The tests cover pending
 * ciphertext, each failure text, redirects, use without a session, and the session staying
 * unlocked during a download.
 */
#include "commands/stream_decrypt_fetch_and_flush.h"

#include <chrono>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/stream_decrypt_session.h"
#include "testing/chunked_transfer.h"
#include "testing/scratch_folder.h"

namespace tessavane {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;
using testing::Bytes;
using testing::Fault;
using testing::Reply;

class FetchAndFlushTest : public ::testing::Test {
 protected:
  FetchAndFlushTest() : transfer(testing::publish_transfer(server, 3, 2000, 500)) {}

  void open() {
    ASSERT_TRUE(stream_decrypt_open(state, output, {transfer.key.begin(), transfer.key.end()}, transfer.file_id).ok());
  }
  std::string url(std::uint32_t index) const { return server.base_url() + transfer.target(index); }
  // The last chunk may be shorter, so the end is clamped to the plaintext size; index 2 covers
  // byte 4000 up to the end.
  Bytes plain(std::uint32_t index) const {
    return Bytes(transfer.plaintext.begin() + index * 2000,
                 transfer.plaintext.begin() + std::min<std::size_t>(transfer.plaintext.size(), (index + 1) * 2000));
  }

  testing::ScratchFolder folder;
  std::filesystem::path output = folder / "out.bin";
  StreamDecryptState state;
  testing::ChunkServer server;
  testing::ChunkedTransfer transfer;
};

TEST_F(FetchAndFlushTest, WritesTheFetchedChunkAndLeavesPendingCiphertextAlone) {
  open();
  // Chunk 1 is sealed and appended by hand before chunk 0 is fetched, to show that fetching
  // neither consumes nor clears appended ciphertext.
  Bytes pending = testing::seal_chunk(transfer.key, transfer.file_id, 1, plain(1));
  ASSERT_TRUE(stream_decrypt_append_ciphertext(state, pending).ok());
  // The header is trimmed before sending, and an empty header sends no authorization header at
  // all.
  ASSERT_TRUE(stream_decrypt_fetch_and_flush(state, 0, url(0), "  Bearer t  ").ok());
  ASSERT_TRUE(stream_decrypt_flush_chunk(state, 1).ok());  // the appended bytes were still there
  ASSERT_TRUE(stream_decrypt_fetch_and_flush(state, 2, url(2), "").ok());
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok());
  // Writing chunks 0, 1 and 2 in order rebuilds the whole plaintext.
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
  EXPECT_EQ(*digest, testing::sha256_of(transfer.plaintext));

  auto logged = server.requests();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].headers.at("authorization"), "Bearer t");
  EXPECT_EQ(logged[1].headers.count("authorization"), 0u);
}

TEST_F(FetchAndFlushTest, FailuresHaveTheirOwnTextsAndWriteNothing) {
  open();
  // Chunk 1 answers 404 and chunk 2's body is cut short, so each stage gives its own text carrying
  // the chunk index.
  server.set_reply(transfer.target(1), Reply{404});
  server.set_reply(transfer.target(2), Reply{200, 0ms, Fault::kCutShort});
  EXPECT_EQ(stream_decrypt_fetch_and_flush(state, 1, url(1), "").error().text, "块 1 拉取 HTTP 404");
  EXPECT_THAT(stream_decrypt_fetch_and_flush(state, 2, url(2), "").error().text, StartsWith("块 2 读取 body 失败: "));
  // Chunk 0's bytes fail to decrypt under index 7, since the chunk was sealed with its index.
  EXPECT_THAT(stream_decrypt_fetch_and_flush(state, 7, url(0), "").error().text, StartsWith("块 7 解密失败: "));
  // An unsupported scheme fails before any HTTP status exists.
  EXPECT_THAT(stream_decrypt_fetch_and_flush(state, 0, "ftp://127.0.0.1/x", "").error().text,
              StartsWith("块 0 拉取失败: "));
  // A redirect to itself never ends, which counts as a fetch failure rather than an HTTP status.
  server.set_reply("/loop", Reply{302, 0ms, Fault::kNone, "/loop"});
  EXPECT_THAT(stream_decrypt_fetch_and_flush(state, 4, server.base_url() + "/loop", "").error().text,
              StartsWith("块 4 拉取失败: "));
  auto digest = stream_decrypt_end(state);
  ASSERT_TRUE(digest.ok());
  // No failure wrote anything, so the file is still empty after end.
  EXPECT_EQ(std::filesystem::file_size(output), 0u);
}

// A redirect is the answer only when it leads nowhere; one that was followed to a place that never
// answered is a request that could not be completed.
TEST_F(FetchAndFlushTest, ARedirectToAPlaceThatNeverAnswersIsAFetchFailure) {
  open();
  // Host and port of the plain HTTP server, used to try https against a port that does not speak
  // it.
  std::string plain_port = server.base_url().substr(std::string("http://").size());
  server.set_reply("/dropped", Reply{200, 0ms, Fault::kDrop});
  // Three redirect targets that never answer: a refusing address, https to a plain server, and a
  // dropped connection.
  for (const std::string& location : {testing::refusing_base_url() + "/x", "https://" + plain_port + "/x",
                                      server.base_url() + "/dropped"}) {
    server.set_reply("/away", Reply{302, 0ms, Fault::kNone, location});
    EXPECT_THAT(stream_decrypt_fetch_and_flush(state, 7, server.base_url() + "/away", "").error().text,
                StartsWith("块 7 拉取失败: "))
        << location;
  }
  // A 302 with no location given leads nowhere, so the status itself is the answer.
  server.set_reply("/nowhere", Reply{302});
  EXPECT_EQ(stream_decrypt_fetch_and_flush(state, 7, server.base_url() + "/nowhere", "").error().text,
            "块 7 拉取 HTTP 302");
  ASSERT_TRUE(stream_decrypt_end(state).ok());
  EXPECT_EQ(std::filesystem::file_size(output), 0u);
}

// Without an open session the download still happens once, and only then is the missing session
// reported.
TEST_F(FetchAndFlushTest, WithoutASessionTheChunkIsStillFetched) {
  EXPECT_EQ(stream_decrypt_fetch_and_flush(state, 0, url(0), "").error().text, "stream_decrypt 未 open");
  EXPECT_EQ(server.request_count(transfer.target(0)), 1u);
}

TEST_F(FetchAndFlushTest, TheSessionStaysFreeWhileTheChunkDownloads) {
  open();
  // Holding the chunk keeps the download outstanding until it is released.
  server.hold(transfer.target(0));
  auto fetching = std::async(std::launch::async, [&] { return stream_decrypt_fetch_and_flush(state, 0, url(0), ""); });
  while (server.request_count(transfer.target(0)) == 0) std::this_thread::sleep_for(1ms);
  // The synchronous steps go through while the download is outstanding.
  EXPECT_TRUE(stream_decrypt_append_ciphertext(state, {}).ok());
  // The fetch is still waiting, so the append above did not block on it.
  EXPECT_EQ(fetching.wait_for(0ms), std::future_status::timeout);
  server.release(transfer.target(0));
  ASSERT_TRUE(fetching.get().ok());
  ASSERT_TRUE(stream_decrypt_end(state).ok());
  // Only chunk 0 was written, so the file equals its plaintext.
  EXPECT_EQ(testing::read_file_bytes(output), plain(0));
}

}  // namespace
}  // namespace tessavane
