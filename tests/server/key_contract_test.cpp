// Public key lookup and registration.

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

class KeyContract : public ServerSuite {};

TEST_F(KeyContract, LookupAnswersTheRegisteredKeysAnd404ForUnknownUsers) {
    const auto caller = new_user();
    const std::string user_id = "张三-" + unique_name("k");  // travels percent-encoded
    const auto body = registration_body(user_id, "pw");
    ASSERT_EQ(api.post_json("/api/auth/register", body).status, 200);

    const auto found = api.get("/keys/" + percent_encode(user_id), caller.token);
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json()["user_id"], user_id);
    EXPECT_EQ(found.json()["kem_public_key"], body["kem_public_key"]);
    EXPECT_EQ(found.json()["dsa_public_key"], body["dsa_public_key"]);

    EXPECT_EQ(api.get("/keys/" + unique_name("nobody"), caller.token).status, 404);
    EXPECT_EQ(api.get("/keys/" + user_id.substr(0, 3), caller.token).status, 404);
    EXPECT_EQ(api.get("/keys/" + percent_encode(user_id)).status, 401);
}

TEST_F(KeyContract, UploadReplacesOnlyTheCallersOwnKeys) {
    const auto alice = new_user();
    const auto bob = new_user();
    const json keys{{"kem_public_key", base64_of_size(kKemPublicKeySize)},
                    {"dsa_public_key", base64_of_size(kDsaPublicKeySize)}};

    auto for_bob = keys;
    for_bob["user_id"] = bob.user_id;
    EXPECT_EQ(api.post_json("/keys/upload", for_bob, alice.token).status, 403);

    auto for_alice = keys;
    for_alice["user_id"] = alice.user_id;
    ASSERT_EQ(api.post_json("/keys/upload", for_alice, alice.token).status, 200);
    EXPECT_EQ(api.get("/keys/" + alice.user_id, bob.token).json()["kem_public_key"], keys["kem_public_key"]);

    for_alice["kem_public_key"] = base64_of_size(kKemPublicKeySize - 1);
    EXPECT_EQ(api.post_json("/keys/upload", for_alice, alice.token).status, 400);
}

}  // namespace
}  // namespace tessavane::server_tests
