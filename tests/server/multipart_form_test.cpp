// A multipart body is parsed only by a route that takes a form, and only once its token is
// known good; a form whose part is itself multipart, or whose part headers pass their bounds,
// is refused with a detail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raw_connection.h"
#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

const std::string kFormType = "multipart/form-data; boundary=outer";

// Parts that each open a nested multipart/mixed with a long boundary.
std::string nested_parts(int count) {
    const std::string inner(70, 'i');
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "--outer\r\nContent-Disposition: form-data; name=\"n" + std::to_string(i) +
                "\"\r\nContent-Type: multipart/mixed; boundary=" + inner + "\r\n\r\n--" + inner +
                "\r\nContent-Disposition: file; filename=\"f\"\r\n\r\nx\r\n--" + inner + "--\r\n\r\n";
    }
    return body + "--outer--\r\n";
}

std::string request_head(const std::string& path, const std::string& token, std::size_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") + "Content-Type: " + kFormType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class MultipartForms : public ServerSuite {};

TEST_F(MultipartForms, ABodyNoRouteMayParseIsAnsweredUnparsed) {
    const std::string body = nested_parts(40);
    struct Case {
        const char* path;
        int status;
    };
    const std::vector<Case> cases = {
        {"/api/auth/login", 415},
        {"/no/such/route", 404},
        {"/files/finalize", 401},
        {"/files/upload_chunk", 401},
    };
    for (const auto& c : cases) {
        const auto answer = api.post_raw(c.path, body, kFormType);
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_FALSE(answer.detail().empty()) << c.path;
    }
    // A form route without a token answers before the body: nothing of it is read.
    for (const char* path : {"/files/finalize", "/files/upload_chunk"}) {
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send(request_head(path, "", 60000) + body.substr(0, 1000))) << path;
        const std::string answer = connection.receive(3000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << path << ": " << answer.substr(0, 80);
        EXPECT_TRUE(connection.closed_within(3000)) << path;
    }
}

TEST_F(MultipartForms, AFormPastTheParserBoundsIsRefusedWithADetail) {
    const auto user = new_user();
    const std::string named = "--outer\r\nContent-Disposition: form-data; name=\"file_id\"\r\n";
    struct Case {
        const char* name;
        std::string body;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"nested multipart parts", nested_parts(3), "表单字段不能是嵌套的 multipart 内容"},
        {"a nested part after a field", named + "\r\nabc\r\n" + nested_parts(1), "表单字段不能是嵌套的 multipart 内容"},
        {"a part header line past its bound", named + "X-Long: " + std::string(5000, 'h') + "\r\n\r\nx\r\n--outer--",
         "表单字段的头部过长"},
        {"too many part header lines",
         [&] {
             std::string body = named;
             for (int i = 0; i < 20; ++i) body += "X-More: 1\r\n";
             return body + "\r\nx\r\n--outer--";
         }(),
         "表单字段的头部过多"},
    };
    for (const char* path : {"/files/finalize", "/files/upload_chunk"}) {
        for (const auto& c : cases) {
            const auto answer = api.post_raw(path, c.body, kFormType, user.token);
            EXPECT_EQ(answer.status, 400) << path << ", " << c.name << ": " << answer.body;
            EXPECT_EQ(answer.detail(), c.detail) << path << ", " << c.name;
        }
        const auto answer = api.post_raw(path, "--x--\r\n", "multipart/form-data; boundary=" + std::string(71, 'x'),
                                         user.token);
        EXPECT_EQ(answer.status, 400) << path << " with a boundary past 70 characters";
        EXPECT_FALSE(answer.detail().empty()) << path;
    }
    // The server reads well-formed forms as before.
    EXPECT_EQ(api.upload_chunk(user.token, random_file_id(), 0, random_bytes(kPlainChunkSize + 28)).status, 200);
}

}  // namespace
}  // namespace tessavane::server_tests
