// Every per-address limit counts a client by client_group: one IPv6 /64 is one client.

#include "auth/client_group.h"

#include <gtest/gtest.h>

namespace tessavane::server_tests {
namespace {

TEST(ClientGroup, IPv6CountsPerSlash64AndIPv4PerAddress) {
    const struct {
        const char* remote;
        const char* group;
    } cases[] = {
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"192.0.2.7", "192.0.2.7"},
        {"127.0.0.2", "127.0.0.2"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(server::client_group(c.remote), c.group) << c.remote;
}

}  // namespace
}  // namespace tessavane::server_tests
