// A multipart body is parsed only by a route that takes a form, and only once its token is
// known good; a form whose part is itself multipart, or whose part headers pass their bounds,
// is refused with a detail.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/raw_connection.h"
#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

// The outer boundary "outer" is shared by `nested_parts` and `request_head`.
const std::string kFormType = "multipart/form-data; boundary=outer";

// Parts that each open a nested multipart/mixed with a long boundary.
std::string nested_parts(int count) {
    // The inner boundary is 70 characters, so it stays within the length bound; the test below
    // shows that 71 characters are refused.
    const std::string inner(70, 'i');
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "--outer\r\nContent-Disposition: form-data; name=\"n" + std::to_string(i) +
                "\"\r\nContent-Type: multipart/mixed; boundary=" + inner + "\r\n\r\n--" + inner +
                "\r\nContent-Disposition: file; filename=\"f\"\r\n\r\nx\r\n--" + inner + "--\r\n\r\n";
    }
    // Closes the outer form after all the nested parts.
    return body + "--outer--\r\n";
}

// An empty token leaves out the Authorization header. The declared Content-Length is taken as
// given and may exceed what is actually sent.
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
    // Each route answers its own refusal without parsing the 40 nested parts: the login route
    // refuses the form type, the unknown path gets 404, and the form routes without a token get
    // 401.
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
        // The request declares 60000 bytes but sends only its head and 1000 bytes, so a 401 within
        // 3 s followed by a close shows the server did not wait for the rest of the body.
        ASSERT_TRUE(connection.send(request_head(path, "", 60000) + body.substr(0, 1000))) << path;
        const std::string answer = connection.receive(3000, 64 * 1024);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << path << ": " << answer.substr(0, 80);
        EXPECT_TRUE(connection.closed_within(3000)) << path;
    }
}

TEST_F(MultipartForms, AFormPastTheParserBoundsIsRefusedWithADetail) {
    const auto user = new_user();
    // `named` opens a part and its first header line but not the blank line, so each case appends
    // its own header end.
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
    // Both form routes apply the same part bounds and answer with the same detail texts.
    for (const char* path : {"/files/finalize", "/files/upload_chunk"}) {
        for (const auto& c : cases) {
            // A valid token is sent so that the body is actually parsed and reaches the part
            // checks.
            const auto answer = api.post_raw(path, c.body, kFormType, user.token);
            EXPECT_EQ(answer.status, 400) << path << ", " << c.name << ": " << answer.body;
            EXPECT_EQ(answer.detail(), c.detail) << path << ", " << c.name;
        }
        // A boundary of 71 characters is one past the 70 that the multipart standard allows.
        const auto answer = api.post_raw(path, "--x--\r\n", "multipart/form-data; boundary=" + std::string(71, 'x'),
                                         user.token);
        EXPECT_EQ(answer.status, 400) << path << " with a boundary past 70 characters";
        EXPECT_FALSE(answer.detail().empty()) << path;
    }
    // The server reads well-formed forms as before.
    EXPECT_EQ(api.upload_chunk(user.token, random_file_id(), 0, random_bytes(kPlainChunkSize + 28)).status, 200);
}

TEST_F(MultipartForms, PartsARouteDoesNotReadAreDroppedAndItsFieldsAnsweredAsBefore) {
    const auto alice = new_user();
    const auto bob = new_user();
    const std::string file_id = random_file_id();
    // Parts of 4,000-byte names that neither route reads, each with 4 KiB of text, as many as the
    // route's body limit lets in beside its fields.
    const auto form = [](int unused, const std::vector<std::pair<std::string, std::string>>& fields, bool with_file) {
        httplib::MultipartFormDataItems items;
        for (int i = 0; i < unused; ++i) {
            items.push_back({std::to_string(i) + std::string(4000, 'n'), std::string(4096, 'v'), "", ""});
        }
        for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
        if (with_file) items.push_back({"file", random_bytes(1028), "report.pdf.part.0", "application/octet-stream"});
        return items;
    };
    const std::vector<std::pair<std::string, std::string>> record = {
        {"file_id", file_id}, {"sender_id", alice.user_id}, {"receiver_id", bob.user_id}, {"total_chunks", "1"},
        {"global_signature", base64_of_size(kKemCiphertextSize)},
        {"kem_ciphertext", base64_of_size(kKemCiphertextSize)}};
    // `fields` is taken by value, so `record` itself stays unchanged and each case builds on a
    // fresh copy.
    auto with = [](auto fields, const std::string& name, const std::string& value) {
        fields.emplace_back(name, value);
        return fields;
    };
    struct Case {
        const char* name;
        const char* path;
        httplib::MultipartFormDataItems items;
        int status;
        std::string detail;  // empty: a success
    };
    // The filler counts differ per case so that the body fills the route's limit beside its
    // fields; the finalize case with a 5000-byte name gets one filler fewer than the other record
    // cases.
    const std::vector<Case> cases = {
        {"a chunk", "/files/upload_chunk", form(29, {{"file_id", file_id}, {"chunk_index", "0"}}, true), 200, ""},
        {"a chunk without its file id", "/files/upload_chunk", form(30, {{"chunk_index", "0"}}, true), 400,
         "缺少表单字段 file_id"},
        {"a chunk with a file id past its bound", "/files/upload_chunk",
         form(29, {{"file_id", std::string(5000, 'f')}, {"chunk_index", "0"}}, true), 400, "表单字段 file_id 过长"},
        {"a record without its size", "/files/finalize", form(6, with(record, "file_name", "a.txt"), false), 400,
         "缺少表单字段 file_size"},
        {"a record with a name past its bound", "/files/finalize",
         form(5, with(with(record, "file_name", std::string(5000, 'x')), "file_size", "1000"), false), 400,
         "表单字段 file_name 过长"},
        {"a record", "/files/finalize", form(6, with(with(record, "file_name", "a.txt"), "file_size", "1000"), false),
         200, ""},
    };
    for (const auto& c : cases) {
        // On success the detail must be empty, matching the empty `detail` of the success cases.
        const auto answer = api.post_form(c.path, c.items, alice.token);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_EQ(answer.detail(), c.detail) << c.name;
    }
}

}  // namespace
}  // namespace tessavane::server_tests
