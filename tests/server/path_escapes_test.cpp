// A path is split at its slashes before its segments are decoded: an escaped slash is data of a
// segment, and no route takes one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

class PathEscapes : public ServerSuite {};

TEST_F(PathEscapes, AnEscapedSlashIsNoSeparator) {
    const auto user = new_user();
    struct Case {
        std::string path;
        int status;
    };
    const std::vector<Case> cases = {
        {"/api/auth/me", 200},
        {"/api/auth/%6De", 200},
        {"/%61pi/auth/me", 200},
        {"/api%2Fauth%2Fme", 404},
        {"/api%2fauth%2fme", 404},
        {"/api/auth%2Fme", 404},
        {"/api%2Fauth/me", 404},
        {"/api/auth/me%2F", 404},
        {"/keys/" + user.user_id + "%2F", 404},
        {"/keys/" + user.user_id, 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(api.get(c.path, user.token).status, c.status) << c.path;
    }
}

}  // namespace
}  // namespace tessavane::server_tests
