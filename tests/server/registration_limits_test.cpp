// Registration is the one call where anyone can make the server hash a password: it is
// limited per client address, a taken id is answered without a hash, and hashes wait in a
// short queue of their own, so that a flood is refused instead of taking every worker.

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "support/server_process.h"
#include "support/test_accounts.h"

namespace tessavane::server_tests {
namespace {

TEST(RegistrationLimits, OneClientAddressRegistersOnlySoOftenTakenIdsIncluded) {
    ServerProcess server({"--registrations-per-address", "3"});
    Api first(server.port(), "127.0.0.2");
    const std::string taken = unique_name("taken");
    EXPECT_EQ(first.post_json("/api/auth/register", registration_body(taken, "pw-1")).status, 200);
    EXPECT_EQ(first.post_json("/api/auth/register", registration_body(taken, "pw-2")).status, 400);
    EXPECT_EQ(first.post_json("/api/auth/register", registration_body(unique_name("new"), "pw-3")).status, 200);
    const auto refused = first.post_json("/api/auth/register", registration_body(unique_name("new"), "pw-4"));
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_FALSE(refused.header("Retry-After").empty());
    EXPECT_FALSE(refused.detail().empty());

    Api second(server.port(), "127.0.0.3");
    EXPECT_EQ(second.post_json("/api/auth/register", registration_body(unique_name("new"), "pw-5")).status, 200);
}

TEST(RegistrationLimits, HashesBeyondTheQueueAreRefusedAndTakenIdsNeedNone) {
    ServerProcess server({"--hash-threads", "1", "--hash-queue", "0", "--registrations-per-address", "1000"});
    Api setup(server.port());
    const std::string taken = unique_name("taken");
    ASSERT_EQ(setup.post_json("/api/auth/register", registration_body(taken, "pw")).status, 200);

    // New ids and a taken one at once, from several client addresses.
    constexpr int kEach = 8;
    std::vector<std::future<Answer>> fresh;
    std::vector<std::future<Answer>> repeated;
    for (int i = 0; i < kEach; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i);
        fresh.push_back(std::async(std::launch::async, [&server, from] {
            Api api(server.port(), from);
            return api.post_json("/api/auth/register", registration_body(unique_name("fresh"), "pw"));
        }));
        repeated.push_back(std::async(std::launch::async, [&server, from, taken] {
            Api api(server.port(), from);
            return api.post_json("/api/auth/register", registration_body(taken, "pw"));
        }));
    }
    int busy = 0;
    for (auto& answer : fresh) {
        const Answer got = answer.get();
        EXPECT_TRUE(got.status == 200 || got.status == 503) << got.status << " " << got.body;
        if (got.status == 503) {
            ++busy;
            EXPECT_FALSE(got.detail().empty());
        }
    }
    EXPECT_GT(busy, 0) << "every hash waited for its turn";
    for (auto& answer : repeated) EXPECT_EQ(answer.get().status, 400) << "a taken id was hashed";
}

}  // namespace
}  // namespace tessavane::server_tests
