// A chunk download answers the whole chunk, or one byte range of it; never more bytes than the
// chunk has.

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

// Checks how chunk downloads answer the Range header. The ServerSuite fixture supplies `api` and
// user helpers. The test has one user upload and finalize a 1 MiB chunk for another user, then
// fetches it as the recipient once per case. Each case checks the status and the Content-Range
// header, plus the body on a 200 or 206.
class ChunkRange : public ServerSuite {};

TEST_F(ChunkRange, OneRangeIsServedAndSeveralAreRefused) {
    const auto alice = new_user();
    const auto bob = new_user();
    const std::string file_id = random_file_id();
    const std::string chunk = random_bytes(1024 * 1024);
    ASSERT_EQ(api.upload_chunk(alice.token, file_id, 0, chunk).status, 200);
    ASSERT_EQ(api.finalize(alice.token, file_id, alice.user_id, bob.user_id, 1, base64_of_size(kKemCiphertextSize),
                           "r.bin", static_cast<long long>(chunk.size()) - 28)
                  .status,
              200);
    const std::string path = "/files/download/" + file_id + "/chunk/0";
    const std::string size = std::to_string(chunk.size());

    std::string many_ranges = "bytes=0-0";
    // One start-only range plus 699 whole-chunk ranges; even though each is valid on its own, the
    // list must be refused with 416.
    for (int i = 1; i < 700; ++i) many_ranges += ",0-" + std::to_string(chunk.size() - 1);

    struct Case {
        std::string range;  // empty: no Range header
        int status;
        std::string body;           // expected for 200 and 206
        std::string content_range;  // expected header
    };
    // Ends are clamped to the chunk: with 1048576 bytes, "bytes=-10" gives "bytes
    // 1048566-1048575/1048576", and "bytes=0-99999999" ends at 1048575. A unit other than bytes is
    // ignored and gets the whole chunk.
    const std::vector<Case> cases = {
        {"", 200, chunk, ""},
        {"bytes=0-99", 206, chunk.substr(0, 100), "bytes 0-99/" + size},
        {"bytes=1000-", 206, chunk.substr(1000), "bytes 1000-" + std::to_string(chunk.size() - 1) + "/" + size},
        {"bytes=-10", 206, chunk.substr(chunk.size() - 10), "bytes " + std::to_string(chunk.size() - 10) + "-" +
                                                                  std::to_string(chunk.size() - 1) + "/" + size},
        {"bytes=0-99999999", 206, chunk, "bytes 0-" + std::to_string(chunk.size() - 1) + "/" + size},
        {"items=0-5", 200, chunk, ""},
        {"bytes=0-1,4-5", 416, "", "bytes */" + size},
        {many_ranges, 416, "", "bytes */" + size},
        {"bytes=" + size + "-", 416, "", "bytes */" + size},
        {"bytes=50-10", 416, "", "bytes */" + size},
        {"bytes=x-y", 416, "", "bytes */" + size},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (!c.range.empty()) headers.emplace("Range", c.range);
        const auto answer = api.get(path, bob.token, headers);
        // Cuts the label to 40 characters so the 700-range header does not flood failure messages.
        const std::string what = c.range.substr(0, 40);
        EXPECT_EQ(answer.status, c.status) << what;
        EXPECT_EQ(answer.header("Content-Range"), c.content_range) << what;
        if (c.status == 416) {
            EXPECT_FALSE(answer.detail().empty()) << what;
        } else {
            // Compared with == rather than EXPECT_EQ so that a mismatch prints only the size, not
            // a megabyte of bytes.
            EXPECT_TRUE(answer.body == c.body) << what << ": " << answer.body.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace tessavane::server_tests
