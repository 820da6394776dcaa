// A field name is followed by its colon at once: whitespace between them gets 400 and the end of
// the connection, whatever the field, so that no two readers of the same bytes disagree.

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

class HeaderSyntax : public ServerSuite {};

TEST_F(HeaderSyntax, WhitespaceBeforeAColonGets400AndNothingAfterItIsServed) {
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
    for (const auto& [name, request] : cases) {
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send(request)) << name;
        const std::string answer = connection.receive(3000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << name << ": " << answer.substr(0, 80);
        EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << name << ": the request after it was served";
        EXPECT_TRUE(connection.closed_within(3000)) << name;
    }
    // Whitespace after the colon is the field's own and is fine.
    RawConnection fair(server().port());
    fair.send(me + "X-Anything:   1\t\r\n\r\n");
    EXPECT_EQ(fair.receive(3000, 64).rfind("HTTP/1.1 401", 0), 0u);
}

}  // namespace
}  // namespace tessavane::server_tests
