/*
 * Checks the whole download: chunks are fetched by parallel tasks from a local server, decrypted,
 * and written in index order to a file that replaces what is at the path only when all of it is
 * good. Progress events are sent as chunks are written, and the result is the SHA-256 digest of
 * the plaintext. A failure at any step gives a text naming the chunk and the step. It leaves the
 * path as it was and leaves no temporary file. Other tests cover how many chunks are fetched ahead
 * of the writer, requests after a failure, connection reuse, checks on the path and URL, and a
 * commit refused by the file's owner.
 */
#include "download/download_pipeline.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "shell/headless/headless_app.h"
#include "shell/state_registry.h"
#include "testing/as_nobody.h"
#include "testing/chunked_transfer.h"
#include "testing/scratch_folder.h"

namespace tessavane::download {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Bytes;
using testing::ChunkedTransfer;
using testing::Fault;
using testing::Reply;

// A request that saves `transfer`, as `server` serves it, at `path`.
DownloadRequest request_to(const std::filesystem::path& path, const testing::ChunkServer& server,
                           const ChunkedTransfer& transfer) {
  // Every field the pipeline needs comes from the published transfer and the server.
  // expected_plain_size is left unset, so the size is not checked unless a test sets it.
  DownloadRequest request;
  request.path = path;
  request.key = transfer.key;
  request.file_id = transfer.file_id;
  request.base_url = server.base_url();
  request.auth_header = "Bearer token-1";
  request.total_chunks = transfer.chunks;
  return request;
}

class DownloadPipelineTest : public ::testing::Test {
 protected:
  // The same tight connect and low-speed limits as the fetcher tests, so stalled replies fail
  // within a few seconds.
  DownloadPipelineTest() {
    options.client.connect_timeout = 2000ms;
    options.client.low_speed_bytes = 100000;
    options.client.low_speed_window = 1s;
  }

  DownloadRequest request_for(const ChunkedTransfer& transfer) const { return request_to(output, server, transfer); }

  // Runs the download on the calling thread and returns when it is done.
  Result<crypto::Sha256Digest> run(const DownloadRequest& request) {
    return download_and_decrypt(*app, request, options);
  }

  // request is captured by value, so the copy lives as long as the async task.
  std::future<Result<crypto::Sha256Digest>> start(DownloadRequest request) {
    return std::async(std::launch::async, [this, request] { return run(request); });
  }

  // Keeps only progress events from everything the headless app recorded.
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> payloads;
    for (auto& [name, payload] : app->events()) {
      if (name == kProgressEvent) payloads.push_back(payload);
    }
    return payloads;
  }

  // Waits until the server has seen `count` requests (or a second has passed).
  void await_requests(std::size_t count) const {
    // Polls every 5 ms, at most 200 times.
    for (int i = 0; i < 200 && server.requests().size() < count; ++i) std::this_thread::sleep_for(5ms);
  }

  // The folder holds the output only: no temporary file is left behind.
  void expect_only_output_in_folder(bool output_exists) const {
    std::vector<std::string> expected;
    if (output_exists) expected.push_back("out.bin");
    EXPECT_EQ(folder.entries(), expected);
  }

  testing::ScratchFolder folder;
  std::filesystem::path output = folder / "out.bin";
  // Declared before the server: the server stops first, so no task is left waiting on it.
  std::shared_ptr<shell::HeadlessApp> app =
      std::make_shared<shell::HeadlessApp>(std::make_shared<shell::StateRegistry>(), nullptr, "com.tessavane.test");
  testing::ChunkServer server;
  PipelineOptions options;
};

TEST_F(DownloadPipelineTest, ChunksArrivingLastToFirstAreWrittenInOrder) {
  // publish_transfer(server, chunks, chunk size, last chunk size): here two 1000-byte chunks and a
  // 10-byte last one.
  auto transfer = testing::publish_transfer(server, 3, 1000, 10);
  // Holding chunks 0 and 1 makes chunk 2 answer first and chunk 1 second.
  server.hold(transfer.target(0));
  server.hold(transfer.target(1));
  auto answer = start(request_for(transfer));

  ASSERT_TRUE(server.wait_answered(transfer.target(2), 1, 5s));
  server.release(transfer.target(1));
  ASSERT_TRUE(server.wait_answered(transfer.target(1), 1, 5s));
  // With chunk 0 still held, the writer has nothing to write. So there is no progress event yet,
  // and nothing at the path, since the output only appears on commit.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(progress().empty());
  EXPECT_FALSE(std::filesystem::exists(output));

  server.release(transfer.target(0));
  auto digest = answer.get();
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(*digest, testing::sha256_of(transfer.plaintext));
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
  // One event per written chunk, as [written, total], in order.
  EXPECT_EQ(progress(), (std::vector<nlohmann::json>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(progress().front().dump(), "[1,3]");
  expect_only_output_in_folder(true);
}

TEST_F(DownloadPipelineTest, FailedChunkLeavesWhatWasAtThePath) {
  // Ten 500-byte chunks. Only chunk 7 fails, and its index appears in the text.
  auto transfer = testing::publish_transfer(server, 10, 500);
  server.set_reply(transfer.target(7), Reply{404});
  testing::write_file_bytes(output, Bytes{'o', 'l', 'd'});

  auto digest = run(request_for(transfer));
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().text, "块 7 HTTP 404");
  EXPECT_EQ(testing::read_file_bytes(output), (Bytes{'o', 'l', 'd'}));
  expect_only_output_in_folder(true);

  // Run again into the same path once the server has the chunk (the front end's retry): it works.
  server.set_reply(transfer.target(7), Reply{});
  digest = run(request_for(transfer));
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
}

TEST_F(DownloadPipelineTest, LinkAtThePathKeepsPointingAtTheNewContent) {
  auto transfer = testing::publish_transfer(server, 2, 300);
  auto real = folder / "real.bin";
  testing::write_file_bytes(real, Bytes{'o', 'l', 'd'});
  // The path is a symlink. The pipeline must write through to real.bin and keep the link, not
  // replace it with a plain file.
  std::filesystem::create_symlink(real, output);
  auto digest = run(request_for(transfer));
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_TRUE(std::filesystem::is_symlink(output));
  EXPECT_EQ(testing::read_file_bytes(real), transfer.plaintext);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin", "real.bin"}));
}

struct FailureCase {
  const char* name;
  Reply reply;
  const char* text;
};

// Lets gtest print each parameter by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DownloadFailureTest : public DownloadPipelineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, HasTheTextOfTheStepThatFailed) {
  auto transfer = testing::publish_transfer(server, 1, 2000);
  server.set_reply(transfer.target(0), GetParam().reply);
  auto digest = run(request_for(transfer));
  ASSERT_FALSE(digest.ok());
  EXPECT_THAT(digest.error().text, ::testing::StartsWith(GetParam().text));
  expect_only_output_in_folder(false);
}

// A server that stops sending is given up by the low-speed limit, not waited for forever.
INSTANTIATE_TEST_SUITE_P(
    EachStep, DownloadFailureTest,
    ::testing::Values(FailureCase{"ServerError", Reply{500}, "块 0 HTTP 500"},
                      FailureCase{"BodyCutShort", Reply{200, 0ms, Fault::kCutShort}, "块 0 读取失败: "},
                      FailureCase{"BodyStalls", Reply{200, 0ms, Fault::kHangInBody}, "块 0 读取失败: "},
                      FailureCase{"ConnectionDropped", Reply{200, 0ms, Fault::kDrop}, "块 0 拉取失败: "},
                      FailureCase{"NoAnswer", Reply{200, 0ms, Fault::kHang}, "块 0 拉取失败: "}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadPipelineTest, WrongKeyFailsAsADecryptionFailureOfChunkZero) {
  auto transfer = testing::publish_transfer(server, 2, 100);
  auto request = request_for(transfer);
  // Flipping one bit of the key makes chunk 0 fail to open.
  request.key[0] ^= 1;
  auto digest = run(request);
  ASSERT_FALSE(digest.ok());
  // The front end's legacy retry looks for exactly these.
  EXPECT_THAT(digest.error().text, AllOf(HasSubstr("解密失败"), ::testing::StartsWith("块 ")));
  expect_only_output_in_folder(false);
}

TEST_F(DownloadPipelineTest, OversizedBodyIsAReadFailure) {
  auto transfer = testing::publish_transfer(server, 1, 2000);
  // 1000 bytes is smaller than a 2000-byte chunk plus its overhead, so the fetch stops with a body
  // failure.
  options.client.max_body_bytes = 1000;
  auto digest = run(request_for(transfer));
  ASSERT_FALSE(digest.ok());
  EXPECT_THAT(digest.error().text, ::testing::StartsWith("块 0 读取失败: "));
}

TEST_F(DownloadPipelineTest, ZeroChunksMakesNoRequestAndAnEmptyFile) {
  auto transfer = testing::publish_transfer(server, 0, 0);
  // Both an unset size and an explicit 0 must pass with no chunks. Each run writes an empty file
  // with the digest of zero bytes.
  for (std::optional<std::uint64_t> expected : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}}) {
    auto request = request_for(transfer);
    request.expected_plain_size = expected;
    auto digest = run(request);
    ASSERT_TRUE(digest.ok()) << digest.error().text;
    EXPECT_EQ(*digest, testing::sha256_of({}));
    EXPECT_EQ(std::filesystem::file_size(output), 0u);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadPipelineTest, SizeOtherThanExpectedIsRefusedWithoutTriggeringTheLegacyRetry) {
  auto transfer = testing::publish_transfer(server, 3, 1000, 300);  // 2300 bytes
  // One byte short, one byte over and far over are all refused.
  for (std::uint64_t expected : {2299u, 2301u, 100000u}) {
    auto request = request_for(transfer);
    request.expected_plain_size = expected;
    auto digest = run(request);
    ASSERT_FALSE(digest.ok()) << expected;
    // The size text must not look like a chunk-0 or decryption failure, or the front end's legacy
    // retry would start. It must name the expected size.
    EXPECT_THAT(digest.error().text, AllOf(Not(HasSubstr("块 0 ")), Not(HasSubstr("解密失败"))));
    EXPECT_THAT(digest.error().text, HasSubstr(std::to_string(expected)));
    expect_only_output_in_folder(false);
  }
  auto request = request_for(transfer);
  request.expected_plain_size = 2300;
  auto digest = run(request);
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
}

TEST_F(DownloadPipelineTest, BaseUrlAndAuthorizationAsTheServerSeesThem) {
  auto transfer = testing::publish_transfer(server, 1, 10);
  struct Case {
    std::string base_suffix;
    std::string auth;
    std::optional<std::string> sent;
  } cases[] = {
      {"///", "Bearer token-1", "Bearer token-1"},
      {"/", " \t Bearer padded  ", "Bearer padded"},
      {"", "", std::nullopt},
      {"", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = request_for(transfer);
    request.base_url = server.base_url() + c.base_suffix;
    request.auth_header = c.auth;
    ASSERT_TRUE(run(request).ok()) << c.base_suffix << c.auth;
    auto logged = server.requests().back();
    EXPECT_EQ(logged.target, transfer.target(0));
    auto header = logged.headers.find("authorization");
    EXPECT_EQ(header == logged.headers.end() ? std::nullopt : std::optional<std::string>(header->second), c.sent);
  }
}

TEST_F(DownloadPipelineTest, RefusedUrlsAndHeadersSendNothing) {
  auto transfer = testing::publish_transfer(server, 1, 10);
  std::string host = server.base_url().substr(std::string("http://").size());
  // No scheme, ftp, and an empty base: each is refused as a fetch failure of chunk 0 before
  // anything is sent.
  for (std::string base : {host, "ftp://" + host, std::string("")}) {
    auto request = request_for(transfer);
    request.base_url = base;
    auto digest = run(request);
    ASSERT_FALSE(digest.ok()) << base;
    EXPECT_THAT(digest.error().text, ::testing::StartsWith("块 0 拉取失败: ")) << base;
  }
  auto request = request_for(transfer);
  request.auth_header = "Bearer a\r\nX-Injected: 1";
  EXPECT_THAT(run(request).error().text, ::testing::StartsWith("块 0 拉取失败: "));
  EXPECT_TRUE(server.requests().empty());
  expect_only_output_in_folder(false);
}

TEST_F(DownloadPipelineTest, FileIdIsOnePathSegmentOnTheWireAndRawInTheSeal) {
  // The last argument is the file id: two 64-byte chunks, with 0 in the last-size slot and a file
  // id containing slashes, a space and a query mark.
  auto transfer = testing::publish_transfer(server, 2, 64, 0, "../a b/c?d");
  auto digest = run(request_for(transfer));
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  // rfind(prefix, 0) == 0 tests that the target starts with the encoded id. The plaintext check
  // below shows decryption used the raw id.
  EXPECT_EQ(server.requests().at(0).target.rfind("/files/download/..%2Fa%20b%2Fc%3Fd/chunk/", 0), 0u);
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
}

TEST_F(DownloadPipelineTest, TasksFetchNoFurtherThanTheWindowAheadOfTheWriter) {
  // With chunk 0 held, the writer cannot move. Tasks must fetch chunks 0–5 and stop there, never
  // asking for chunk 6.
  options.window = 6;
  auto transfer = testing::publish_transfer(server, 30, 100);
  server.hold(transfer.target(0));
  auto answer = start(request_for(transfer));
  await_requests(6);
  // Gives any request past the window time to show up before counting.
  std::this_thread::sleep_for(100ms);
  std::set<std::string> seen;
  for (auto& r : server.requests()) seen.insert(r.target);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen.count(transfer.target(6)), 0u);
  server.release(transfer.target(0));
  auto digest = answer.get();
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
  // One progress event per chunk once chunk 0 is released.
  EXPECT_EQ(progress().size(), 30u);
}

TEST_F(DownloadPipelineTest, AfterAFailureEachTaskMakesAtMostOneMoreRequest) {
  auto transfer = testing::publish_transfer(server, 60, 100);
  // Chunk 1 fails after 150 ms while the others answer in 10 ms, so many later chunks are in
  // flight when the failure lands.
  server.set_reply(transfer.target(1), Reply{500, 150ms});
  for (std::uint32_t i = 2; i < 60; ++i) server.set_reply(transfer.target(i), Reply{200, 10ms});
  auto digest = run(request_for(transfer));
  ASSERT_FALSE(digest.ok());
  EXPECT_EQ(digest.error().text, "块 1 HTTP 500");
  std::size_t at_answer = server.requests().size();
  std::this_thread::sleep_for(200ms);
  auto logged = server.requests();
  // After the answer, each task may finish at most one request already under way. Duplicate
  // targets would mean a chunk was retried.
  EXPECT_LE(logged.size(), at_answer + options.tasks);
  std::set<std::string> targets;
  for (auto& r : logged) EXPECT_TRUE(targets.insert(r.target).second) << r.target << " fetched twice";
  expect_only_output_in_folder(false);
}

TEST_F(DownloadPipelineTest, EachTaskKeepsItsConnectionFromChunkToChunk) {
  // 40 chunks of 64 KiB with a 1234-byte last chunk, checked against an exact expected size.
  auto transfer = testing::publish_transfer(server, 40, 64 * 1024, 1234);
  auto request = request_for(transfer);
  request.expected_plain_size = transfer.plaintext.size();
  auto digest = run(request);
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(*digest, testing::sha256_of(transfer.plaintext));
  EXPECT_EQ(testing::read_file_bytes(output), transfer.plaintext);
  // No more connections than tasks, so each task reuses its connection.
  EXPECT_LE(server.connection_count(), options.tasks);
}

TEST_F(DownloadPipelineTest, AnUnusablePathFailsBeforeAnyRequest) {
  auto transfer = testing::publish_transfer(server, 3, 100);
  std::filesystem::create_directory(folder / "sub");
  // An empty path, a path whose folder does not exist, and a directory: each is rejected from the
  // OS error, shown as " (os error N)" at the end of the text.
  for (const std::filesystem::path& path : {std::filesystem::path(), folder / "missing" / "x.bin", folder / "sub"}) {
    auto request = request_for(transfer);
    request.path = path;
    auto digest = run(request);
    ASSERT_FALSE(digest.ok()) << path;
    EXPECT_THAT(digest.error().text, ::testing::EndsWith(")")) << path;
    EXPECT_THAT(digest.error().text, HasSubstr(" (os error ")) << path;
  }
  EXPECT_TRUE(server.requests().empty());
  // Only the directory made above remains: no output or temporary file was created.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"sub"}));
}

// Refused by the client, or leading where nothing answers: either way no answer came for the chunk.
TEST_F(DownloadPipelineTest, RedirectsTheClientRefusesReadAsFetchFailures) {
  auto transfer = testing::publish_transfer(server, 1, 100);
  std::string plain_port = server.base_url().substr(std::string("http://").size());
  server.set_reply("/dropped", Reply{200, 0ms, Fault::kDrop});
  // Five ways a redirect gives no chunk: a loop back to itself, ftp, a refusing port, TLS to a
  // plain port, and a dropped connection.
  for (const std::string& location :
       {transfer.target(0), std::string("ftp://127.0.0.1/chunk"), testing::refusing_base_url() + "/chunk",
        "https://" + plain_port + "/chunk", server.base_url() + "/dropped"}) {
    server.set_reply(transfer.target(0), Reply{302, 0ms, Fault::kNone, location});
    auto digest = run(request_for(transfer));
    ASSERT_FALSE(digest.ok()) << location;
    EXPECT_THAT(digest.error().text, ::testing::StartsWith("块 0 拉取失败: ")) << location;
  }
  expect_only_output_in_folder(false);
}

// Root may replace any file, so the download runs in a child that is "nobody", with a server and
// an app of its own made after the fork.
TEST(DownloadPipelineStartTest, ASaveThatCannotBeCommittedFailsBeforeAnyChunkIsFetched) {
  // Making files owned by another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  testing::ScratchFolder folder;
  // 0755 lets the unprivileged child reach the folder. The 01777 below makes "shared" writable by
  // all, with the sticky bit set.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  std::filesystem::path shared = folder / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::path target = shared / "theirs.bin";
  testing::write_file_bytes(target, Bytes{'o', 'l', 'd'});
  // The file gets another owner and is left world-writable. The sticky bit still stops the child
  // from replacing or removing it.
  ASSERT_EQ(::chown(target.c_str(), 4243, 4243), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);

  // Everything the child needs is built inside the lambda, after the fork. The outcome comes back
  // as text: "saved" or the error, then a newline and the number of requests the server saw.
  auto text = testing::answer_as_nobody([&] {
    auto app = std::make_shared<shell::HeadlessApp>(std::make_shared<shell::StateRegistry>(), nullptr,
                                                    "com.tessavane.test");
    testing::ChunkServer server;
    auto transfer = testing::publish_transfer(server, 200, 100);
    auto digest = download_and_decrypt(*app, request_to(target, server, transfer));
    return (digest.ok() ? std::string("saved") : digest.error().text) + "\n" +
           std::to_string(server.requests().size());
  });
  ASSERT_TRUE(text);
  // EPERM on the path, and zero requests: the refused commit was found before any chunk was
  // fetched.
  EXPECT_EQ(*text, target.string() + ": " + io::io_error_text(EPERM) + "\n0");
  // The other user's file keeps its old content.
  EXPECT_EQ(testing::read_file_bytes(target), (Bytes{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace tessavane::download
