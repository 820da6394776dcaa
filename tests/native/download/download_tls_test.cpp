/*
 * Runs one chunked, encrypted download over HTTPS against a local test server twice: first
 * trusting the test authority through the pipeline options, then with no authority file. The first
 * run must return the plaintext's SHA-256, write the exact bytes and send the bearer header on the
 * server's first request. The second must fail on a chunk fetch and leave no output file.
 */
#include "download/download_pipeline.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/headless/headless_app.h"
#include "shell/state_registry.h"
#include "testing/chunked_transfer.h"
#include "testing/scratch_folder.h"
#include "testing/test_certificates.h"

namespace tessavane::download {
namespace {

using namespace std::chrono_literals;

// The release client trusts the system's roots only; here the test authority is handed to the
// pipeline through its options, which no command argument reaches.
TEST(DownloadOverTls, WorksWithTheTrustedAuthorityAndIsRefusedWithout) {
  testing::ScratchFolder folder;
  auto certificates = testing::make_test_certificates(folder.path());
  auto app = std::make_shared<shell::HeadlessApp>(std::make_shared<shell::StateRegistry>(), nullptr, "com.tessavane.test");
  testing::ChunkServer server(testing::TlsFiles{certificates.server_chain, certificates.server_key});
  auto transfer = testing::publish_transfer(server, 4, 3000, 17);

  DownloadRequest request;
  request.path = folder / "out.bin";
  request.key = transfer.key;
  request.file_id = transfer.file_id;
  request.base_url = server.base_url() + "/";
  request.auth_header = "Bearer tls";
  request.total_chunks = transfer.chunks;
  request.expected_plain_size = transfer.plaintext.size();
  // A prefix match at position 0 confirms the server listens on loopback over https, so the
  // download really goes through TLS.
  ASSERT_EQ(request.base_url.rfind("https://127.0.0.1:", 0), 0u);

  PipelineOptions options;
  options.client.connect_timeout = 2000ms;
  options.client.low_speed_window = 2s;
  options.client.ca_file = certificates.authority;
  auto digest = download_and_decrypt(*app, request, options);
  ASSERT_TRUE(digest.ok()) << digest.error().text;
  EXPECT_EQ(*digest, testing::sha256_of(transfer.plaintext));
  EXPECT_EQ(testing::read_file_bytes(request.path), transfer.plaintext);
  EXPECT_EQ(server.requests().at(0).headers.at("authorization"), "Bearer tls");

  // Removing the first output lets the last check show that the refused run created nothing at the
  // path.
  std::filesystem::remove(request.path);
  // With the authority cleared, the server's test chain cannot be verified, so the chunk fetch
  // fails.
  options.client.ca_file.clear();
  digest = download_and_decrypt(*app, request, options);
  ASSERT_FALSE(digest.ok());
  EXPECT_THAT(digest.error().text, ::testing::MatchesRegex("块 [0-9]+ 拉取失败: .*"));
  EXPECT_FALSE(std::filesystem::exists(request.path));
}

}  // namespace
}  // namespace tessavane::download
