// Clients that are slow, greedy or oversized are cut off within their limits and never stall a
// normal client.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>

#include "support/raw_connection.h"
#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

const std::string kHeaderStart = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

TEST(HttpLimits, SlowHeadersNeitherBlockOthersNorOutliveTheirDeadline) {
    ServerProcess server({"--header-timeout", "2"});
    // More slow clients than there are workers, from two addresses of their own.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send(kHeaderStart));
    }
    Api api(server.port());
    EXPECT_EQ(api.get("/api/auth/me").status, 401) << "a normal client waited on the slow ones";

    // One byte every 200 ms keeps a connection busy but does not stretch the header's deadline.
    std::vector<bool> cut(slow.size(), false);
    for (int round = 0; round < 50 && std::count(cut.begin(), cut.end(), false) > 0; ++round) {
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (!cut[i]) cut[i] = !slow[i]->send("a") || slow[i]->closed_within(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(std::count(cut.begin(), cut.end(), false), 0) << "slow headers outlived their deadline";
    EXPECT_EQ(api.get("/api/auth/me").status, 401);
}

TEST(HttpLimits, OneAddressCannotTakeEveryConnection) {
    ServerProcess server({"--max-connections-per-address", "4"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
        // An answer shows that the server has taken and counted the connection before the next
        // one arrives: connections accepted at the same moment may each pass the count.
        ASSERT_TRUE(held.back()->send(kHeaderStart + "1\r\n\r\n"));
        ASSERT_EQ(held.back()->receive(5000, 12).rfind("HTTP/1.1 401", 0), 0u);
        ASSERT_TRUE(held.back()->send(kHeaderStart));
    }
    RawConnection one_more(server.port(), "127.0.0.2");
    one_more.send(kHeaderStart);
    EXPECT_TRUE(one_more.closed_within(5000)) << "a fifth connection from one address was kept";
    EXPECT_EQ(Api(server.port()).get("/api/auth/me").status, 401) << "another address was turned away";
}

class HttpSizeLimits : public ServerSuite {};

TEST_F(HttpSizeLimits, OversizedHeadersGet431AndTheConnectionCloses) {
    std::string many_lines;
    for (int i = 0; i < 4000; ++i) many_lines += "X-Line-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"one long header", "X-Big: " + std::string(200 * 1024, 'a') + "\r\n"},
        {"many header lines", many_lines},
        {"a long cookie", "Cookie: " + std::string(100 * 1024, 'c') + "\r\n"},
    };
    for (const auto& [name, headers] : cases) {
        RawConnection connection(server().port());
        connection.send("GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
        EXPECT_EQ(connection.receive(5000, 64).rfind("HTTP/1.1 431", 0), 0u) << name;
        EXPECT_TRUE(connection.closed_within(5000)) << name;
    }
    // A large header within the limit is served.
    EXPECT_EQ(api.get("/api/auth/me", "", {{"X-Fair", std::string(8 * 1024, 'f')}}).status, 401);
}

TEST_F(HttpSizeLimits, ADeclaredBodyAboveTheCapIsRefusedBeforeItIsSent) {
    const auto user = new_user();
    const std::vector<std::tuple<std::string, std::string, long>> cases = {
        {"/api/auth/login", "application/json", 6L * 1024 * 1024},
        {"/api/auth/login", "application/json", 65L * 1024},
        {"/files/finalize", "multipart/form-data; boundary=b", 1024L * 1024},
        {"/files/upload_chunk", "multipart/form-data; boundary=b", 6L * 1024 * 1024},
        {"/files/upload_chunk", "multipart/form-data; boundary=b", 99999999999L},
    };
    for (const auto& [path, type, length] : cases) {
        RawConnection connection(server().port());
        connection.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + user.token +
                        "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        const std::string answer = connection.receive(5000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << path << " " << length << ": " << answer.substr(0, 80);
        EXPECT_NE(answer.find("\"detail\""), std::string::npos) << path;
    }
    // A whole chunk in its form is within the cap: the server waits for it.
    RawConnection upload(server().port());
    upload.send("POST /files/upload_chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + user.token +
                "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                std::to_string(kPlainChunkSize + 28 + 1024) + "\r\n\r\n");
    EXPECT_EQ(upload.receive(500), "");
}

}  // namespace
}  // namespace tessavane::server_tests
