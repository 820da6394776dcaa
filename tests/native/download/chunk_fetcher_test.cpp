/*
 * Checks the HTTP chunk fetcher against a local test server. It checks which alternative of the
 * result variant each outcome lands in: body bytes, status failure, body failure or send failure.
 * It also covers headers, reuse of a body buffer, redirects, scheme and header checks before
 * sending, and cancellation through a stop token. One fetcher and one server are shared by all
 * requests in a test, so later requests also show whether the client recovers from earlier faults.
 */
#include "download/chunk_fetcher.h"

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/chunk_server.h"

namespace tessavane::download {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::ChunkServer;
using testing::Fault;
using testing::Reply;

// Tight limits so faulty replies end quickly. A body that drops under 100 000 bytes over a 1 s
// window is given up, and any body over 4096 bytes is a body failure.
ClientOptions quick_options() {
  ClientOptions options;
  options.connect_timeout = 2000ms;
  options.low_speed_bytes = 100000;
  options.low_speed_window = 1s;
  options.max_body_bytes = 4096;
  return options;
}

class ChunkFetcherTest : public ::testing::Test {
 protected:
  // Prefixes the server's base URL so tests pass only the path.
  FetchResult get(const std::string& target, std::optional<std::string> authorization = std::nullopt) {
    return fetcher.get(server.base_url() + target, authorization);
  }
  ChunkServer server;
  ChunkFetcher fetcher{std::make_shared<ChunkHttpClient>(quick_options())};
};

TEST_F(ChunkFetcherTest, BodyOfASuccessfulAnswer) {
  server.serve("/a", Bytes{1, 2, 3});
  auto result = get("/a", "Bearer t");
  ASSERT_TRUE(std::holds_alternative<Bytes>(result));
  EXPECT_EQ(std::get<Bytes>(result), (Bytes{1, 2, 3}));
  // The logged headers are looked up by their lower-case name.
  EXPECT_EQ(server.requests().at(0).headers.at("authorization"), "Bearer t");
}

// The body of an earlier request, handed back for reuse, must not leak into the next body.
TEST_F(ChunkFetcherTest, ReusedBufferHoldsExactlyTheNewBody) {
  server.serve("/long", Bytes(3000, 0x11));
  server.serve("/short", Bytes{7, 8, 9});
  server.serve("/empty", Bytes{});
  auto first = get("/long");
  ASSERT_TRUE(std::holds_alternative<Bytes>(first));
  // The first body's vector is moved in as the buffer to fill. The short body must replace all
  // 3000 old bytes, not overwrite only the first three.
  auto second = fetcher.get(server.base_url() + "/short", std::nullopt, std::get<Bytes>(std::move(first)));
  ASSERT_TRUE(std::holds_alternative<Bytes>(second));
  EXPECT_EQ(std::get<Bytes>(second), (Bytes{7, 8, 9}));
  auto third = fetcher.get(server.base_url() + "/long", std::nullopt, std::get<Bytes>(std::move(second)));
  ASSERT_TRUE(std::holds_alternative<Bytes>(third));
  EXPECT_EQ(std::get<Bytes>(third), Bytes(3000, 0x11));
  auto fourth = fetcher.get(server.base_url() + "/empty", std::nullopt, std::get<Bytes>(std::move(third)));
  ASSERT_TRUE(std::holds_alternative<Bytes>(fourth));
  EXPECT_TRUE(std::get<Bytes>(fourth).empty());
}

TEST_F(ChunkFetcherTest, NoAuthorizationHeaderWithoutAValue) {
  server.serve("/a", Bytes{1});
  (void)get("/a");
  EXPECT_EQ(server.requests().at(0).headers.count("authorization"), 0u);
}

// The variant alternative tells the step. A status code is a StatusFailure. A body that is too
// large, cut short or stalled is a BodyFailure. A dropped connection or one that never sends
// headers is a SendFailure. std::get throws if the wrong alternative comes back, which fails the
// test.
TEST_F(ChunkFetcherTest, EachFailureIsToldByTheStepItHappenedAt) {
  server.serve("/big", Bytes(5000, 1));
  server.serve("/cut", Bytes(1000, 1));
  server.set_reply("/cut", Reply{200, 0ms, Fault::kCutShort});
  server.serve("/stall", Bytes(1000, 1));
  server.set_reply("/stall", Reply{200, 0ms, Fault::kHangInBody});
  server.set_reply("/drop", Reply{200, 0ms, Fault::kDrop});
  server.set_reply("/hang", Reply{200, 0ms, Fault::kHang});
  server.serve("/gone", Bytes{1});
  server.set_reply("/gone", Reply{503});

  EXPECT_EQ(std::get<StatusFailure>(get("/missing")).status, 404);
  EXPECT_EQ(std::get<StatusFailure>(get("/gone")).status, 503);
  // The body-size failure names the 4096-byte limit from quick_options.
  EXPECT_NE(std::get<BodyFailure>(get("/big")).detail.find("4096"), std::string::npos);
  EXPECT_FALSE(std::get<BodyFailure>(get("/cut")).detail.empty());
  EXPECT_FALSE(std::get<BodyFailure>(get("/stall")).detail.empty());
  EXPECT_FALSE(std::get<SendFailure>(get("/drop")).detail.empty());
  EXPECT_FALSE(std::get<SendFailure>(get("/hang")).detail.empty());
  // The connection goes on working after every one of them.
  server.serve("/a", Bytes{9});
  EXPECT_EQ(std::get<Bytes>(get("/a")), Bytes{9});
}

TEST_F(ChunkFetcherTest, RedirectsTheClientGivesUpOnAreSendFailures) {
  server.set_reply("/loop", Reply{302, 0ms, Fault::kNone, "/loop"});
  server.set_reply("/to-ftp", Reply{302, 0ms, Fault::kNone, "ftp://127.0.0.1/a"});
  // Builds a chain /hop0 → /hop1 → … → /hop11: 11 redirects, which the client refuses to follow
  // all the way.
  for (int i = 0; i < 11; ++i) {
    server.set_reply("/hop" + std::to_string(i), Reply{302, 0ms, Fault::kNone, "/hop" + std::to_string(i + 1)});
  }
  server.serve("/hop11", Bytes{1});
  // A self-loop, a redirect to ftp and the over-long chain all become send failures, not status
  // failures.
  for (const std::string target : {"/loop", "/to-ftp", "/hop0"}) {
    auto result = get(target);
    ASSERT_TRUE(std::holds_alternative<SendFailure>(result)) << target;
    EXPECT_FALSE(std::get<SendFailure>(result).detail.empty()) << target;
  }
  // Within the limit the redirect is followed to the body.
  server.set_reply("/hop1", Reply{302, 0ms, Fault::kNone, "/hop11"});
  EXPECT_EQ(std::get<Bytes>(get("/hop0")), Bytes{1});
  // A redirect without a place to go is the answer itself.
  server.set_reply("/nowhere", Reply{302});
  EXPECT_EQ(std::get<StatusFailure>(get("/nowhere")).status, 302);
}

// The client is left holding the redirect's status when the place it leads to never answers; the
// request failed for want of a connection, not for that status.
TEST_F(ChunkFetcherTest, ARedirectToAPlaceThatNeverAnswersIsASendFailure) {
  // host:port of the plain-HTTP server, used below to aim an https URL at a port that does not
  // speak TLS.
  std::string plain_port = server.base_url().substr(std::string("http://").size());
  server.set_reply("/dropped", Reply{200, 0ms, Fault::kDrop});
  // Three places that never give an answer: a URL where nothing accepts connections, TLS against
  // the plain server, and a path that drops the connection.
  for (const std::string& location : {testing::refusing_base_url() + "/a", "https://" + plain_port + "/a",
                                      server.base_url() + "/dropped"}) {
    server.set_reply("/away", Reply{302, 0ms, Fault::kNone, location});
    auto result = get("/away");
    ASSERT_TRUE(std::holds_alternative<SendFailure>(result)) << location;
    EXPECT_FALSE(std::get<SendFailure>(result).detail.empty()) << location;
  }
}

TEST_F(ChunkFetcherTest, RefusesOtherSchemesAndHeaderInjectionWithoutSending) {
  std::string host = server.base_url().substr(std::string("http://").size());
  // No scheme, ftp, file and an empty URL are all refused. The requests().empty() check below
  // shows none of them reached the server.
  for (const std::string& url : std::vector<std::string>{host + "/a", "ftp://" + host + "/a", "file:///etc/passwd", ""}) {
    EXPECT_TRUE(std::holds_alternative<SendFailure>(fetcher.get(url, std::nullopt))) << url;
  }
  // CR LF in the header value is refused before sending.
  EXPECT_TRUE(std::holds_alternative<SendFailure>(get("/a", "Bearer x\r\nX-Injected: 1")));
  EXPECT_TRUE(server.requests().empty());
}

// The application ending gives up a request that would otherwise wait out the slow-transfer limit.
TEST_F(ChunkFetcherTest, AStopRequestAbortsARequestInFlight) {
  server.set_reply("/hang", Reply{200, 0ms, Fault::kHang});
  server.serve("/stall", Bytes(1000, 1));
  server.set_reply("/stall", Reply{200, 0ms, Fault::kHangInBody});
  for (const std::string target : {"/hang", "/stall"}) {
    std::stop_source stop;
    // Default options with no low-speed limit set, so only the stop token ends these requests.
    ClientOptions options;
    options.stop = stop.get_token();
    ChunkFetcher patient(std::make_shared<ChunkHttpClient>(options));
    // Runs on another thread because the request would not return until it is stopped.
    auto result = std::async(std::launch::async, [&] { return patient.get(server.base_url() + target, std::nullopt); });
    while (server.request_count(target) == 0) std::this_thread::sleep_for(5ms);
    stop.request_stop();
    FetchResult fetched = result.get();
    ASSERT_FALSE(std::holds_alternative<Bytes>(fetched)) << target;
    // /hang fails before any headers arrive and /stall fails during the body, so the detail may
    // sit in either failure type.
    std::string detail = std::holds_alternative<SendFailure>(fetched) ? std::get<SendFailure>(fetched).detail
                                                                       : std::get<BodyFailure>(fetched).detail;
    EXPECT_THAT(detail, ::testing::HasSubstr("abort")) << target;
  }
}

TEST_F(ChunkFetcherTest, UnreachableServerIsASendFailure) {
  // The first value is overwritten below. Only the inner server's URL is used.
  std::string url = server.base_url();
  {
    // Destroyed at the end of this block, so its port stops accepting connections before the
    // fetch.
    ChunkServer gone;
    url = gone.base_url() + "/a";
  }
  EXPECT_TRUE(std::holds_alternative<SendFailure>(fetcher.get(url, std::nullopt)));
}

}  // namespace
}  // namespace tessavane::download
