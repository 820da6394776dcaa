// The router finds routes by whole segments, with the placeholders' text, for paths of any length;
// a path is split at its slashes before its segments are decoded.

#include "http/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessavane::server {
namespace {

// add returns each route's index, and find returns that index or nullopt. GET /keys/upload reaches
// the placeholder route, because the literal route is added for POST only.
TEST(Router, MatchesWholeSegmentsAndGivesThePlaceholders) {
    Router router;
    const std::size_t keys = router.add("GET", "/keys/{}");
    const std::size_t upload = router.add("POST", "/keys/upload");
    // {digits} takes only a non-empty run of digits, so 1x and an empty segment miss; a plain {}
    // takes any non-empty segment, and an empty one, as in download//chunk, misses.
    const std::size_t chunk = router.add("GET", "/files/download/{}/chunk/{digits}");
    // Segments of a million bytes show that matching sets no bound on path length.
    const std::string huge(1'000'000, 'a');

    struct Case {
        const char* method;
        std::string path;
        std::optional<std::size_t> route;
        std::vector<std::string> placeholders;
    };
    // Percent escapes are decoded only after the path is split, so %2F or %2f in any segment is
    // not found and can never add a slash. %00 and a cut %2 stay as written, and %25 becomes a
    // single %.
    const std::vector<Case> cases = {
        {"GET", "/keys/alice", keys, {"alice"}},
        {"GET", "/keys/upload", keys, {"upload"}},
        {"POST", "/keys/upload", upload, {}},
        {"POST", "/keys/alice", std::nullopt, {}},
        {"GET", "/keys/", std::nullopt, {}},
        {"GET", "/keys/a/", std::nullopt, {}},
        {"GET", "/keys", std::nullopt, {}},
        {"GET", "keys/alice", std::nullopt, {}},
        {"GET", "/keys/" + huge, keys, {huge}},
        {"GET", "/files/download/f-1/chunk/12", chunk, {"f-1", "12"}},
        {"GET", "/files/download/f-1/chunk/1x", std::nullopt, {}},
        {"GET", "/files/download/f-1/chunk/", std::nullopt, {}},
        {"GET", "/files/download//chunk/1", std::nullopt, {}},
        {"GET", "/files/download/" + huge + "/chunk/" + std::string(100'000, '9'), chunk,
         {huge, std::string(100'000, '9')}},
        {"GET", "/files/download/x/chunk/1/more", std::nullopt, {}},
        {"GET", "/" + huge + "/" + huge, std::nullopt, {}},
        {"GET", "/keys/al%69%63e", keys, {"alice"}},
        {"POST", "/%6Beys/%75pload", upload, {}},
        {"GET", "/files/download/f-1/chunk/%31%32", chunk, {"f-1", "12"}},
        {"GET", "/keys/a%25b", keys, {"a%b"}},
        {"GET", "/keys/a%00b", keys, {"a%00b"}},
        {"GET", "/keys/a%2", keys, {"a%2"}},
        {"GET", "/keys/a%2Fb", std::nullopt, {}},
        {"GET", "/keys/a%2fb", std::nullopt, {}},
        {"GET", "/keys%2Falice", std::nullopt, {}},
        {"POST", "/keys%2Fupload", std::nullopt, {}},
        {"GET", "/files/download/f%2F1/chunk/1", std::nullopt, {}},
        {"GET", "/keys/%2F", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> captures;
        const auto found = router.find(c.method, c.path, captures);
        const std::string what = std::string(c.method) + " " + c.path.substr(0, 60);
        EXPECT_EQ(found, c.route) << what;
        if (found) {
            ASSERT_FALSE(captures.empty()) << what;
            // captures[0] is the whole path as given, with no decoding, and the decoded
            // placeholders follow it in order.
            EXPECT_EQ(captures[0], c.path) << what;
            EXPECT_EQ(std::vector<std::string>(captures.begin() + 1, captures.end()), c.placeholders) << what;
        }
    }
}

}  // namespace
}  // namespace tessavane::server
