// A body's end must be known one way only, a body sent in chunks is held to the same size limits as
// one of declared length, and a header is read one way only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raw_connection.h"
#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

// 46 bytes: as a body of that length, or as the next request on the connection.
const std::string kSmuggled = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The request gets 400 as the only answer, and the connection ends: nothing sent after it is served.
void expect_refused_alone(int port, const std::string& name, const std::string& request) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.send(request)) << name;
    const std::string answer = connection.receive(3000, 64 * 1024);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << name << ": " << answer.substr(0, 80);
    EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << name << ": the request after it was served";
    EXPECT_TRUE(connection.closed_within(3000)) << name;
}

class RequestFraming : public ServerSuite {};

TEST_F(RequestFraming, AmbiguousFramingGets400AndNothingAfterItIsServed) {
    const std::string login = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string body = R"({"user_id":"nobody","password":"x"})";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"length, then chunked", login + length + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
        {"chunked, then length", login + "Transfer-Encoding: chunked\r\n" + length + "\r\n0\r\n\r\n" + kSmuggled},
        {"two different lengths", login + length + "Content-Length: 0\r\n\r\n" + body + kSmuggled},
        {"a coding other than chunked", login + "Transfer-Encoding: gzip\r\n\r\n" + body + kSmuggled},
    };
    for (const auto& [name, request] : cases) expect_refused_alone(server().port(), name, request);
    // The same length given twice is one length.
    RawConnection repeated(server().port());
    repeated.send(login + length + length + "\r\n" + body);
    EXPECT_EQ(repeated.receive(3000, 64).rfind("HTTP/1.1 401", 0), 0u);
}

TEST_F(RequestFraming, AChunkedBodyPastItsLimitGets413AndTheConnectionCloses) {
    const auto user = new_user();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/api/auth/login", "application/json"},
        {"/files/finalize", "multipart/form-data; boundary=b"},
        {"/files/upload_chunk", "multipart/form-data; boundary=b"},
    };
    const std::string piece(64 * 1024, 'a');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    for (const auto& [path, type] : cases) {
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                    user.token + "\r\nContent-Type: " + type +
                                    "\r\nTransfer-Encoding: chunked\r\n\r\n"));
        // Far past the largest body (one chunk and its form); the server must stop reading long before.
        std::string answer;
        for (int i = 0; i < 200 && answer.empty(); ++i) {
            if (!connection.send(size_line + piece + "\r\n")) break;
            answer = connection.receive(1, 64 * 1024);
        }
        answer += connection.receive(3000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << path << ": " << answer.substr(0, 80);
        EXPECT_TRUE(connection.closed_within(3000)) << path;
    }
    // A chunked body within the limit is served as any other.
    RawConnection fair(server().port());
    const std::string body = R"({"user_id":"nobody","password":"x"})";
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", body.size());
    fair.send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Transfer-Encoding: chunked\r\n\r\n" + std::string(size_line) + body + "\r\n0\r\n\r\n");
    EXPECT_EQ(fair.receive(3000, 64).rfind("HTTP/1.1 401", 0), 0u);
}

// A field name is followed by its colon at once: whitespace between them gets 400 and the end of
// the connection, whatever the field, so that no two readers of the same bytes disagree.
TEST_F(RequestFraming, WhitespaceBeforeAFieldsColonGets400AndNothingAfterItIsServed) {
    const std::string login = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string me = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        std::string name;
        std::string request;
    };
    std::vector<Case> cases = {
        {"a spaced length with the next request as its body", login + "Content-Length : 46\r\n\r\n" + kSmuggled},
        {"a spaced coding beside a length",
         login + "Transfer-Encoding : chunked\r\nContent-Length: 46\r\n\r\n" + kSmuggled},
        {"a spaced host", "GET /api/auth/me HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n" + kSmuggled},
    };
    for (const char* field : {"Content-Length", "Transfer-Encoding", "Authorization", "Content-Type", "Connection",
                              "Expect", "Origin", "X-Anything"}) {
        for (const char* space : {" ", "\t", "  "}) {
            cases.push_back({std::string(field) + " with " + (space[0] == '\t' ? "a tab" : "spaces"),
                             me + field + space + ": 0\r\n\r\n" + kSmuggled});
        }
    }
    for (const auto& [name, request] : cases) expect_refused_alone(server().port(), name, request);
    // Whitespace after the colon is the field's own and is fine.
    RawConnection fair(server().port());
    fair.send(me + "X-Anything:   1\t\r\n\r\n");
    EXPECT_EQ(fair.receive(3000, 64).rfind("HTTP/1.1 401", 0), 0u);
}

}  // namespace
}  // namespace tessavane::server_tests
