// Public key lookup and registration.

#include <gtest/gtest.h>

#include "support/server_suite.h"

namespace tessavane::server_tests {
namespace {

using nlohmann::json;

// Fixture for the key tests; every test gets the suite's server, its `api` client and
// `new_user()`.
class KeyContract : public ServerSuite {};

TEST_F(KeyContract, LookupAnswersTheRegisteredKeysAnd404ForUnknownUsers) {
    const auto caller = new_user();
    // The Chinese characters make the id non-ASCII, so the lookup below finds it only if the
    // server decodes the percent-encoded segment back to the same bytes that registration stored.
    const std::string user_id = "张三-" + unique_name("k");  // travels percent-encoded
    const auto body = registration_body(user_id, "pw");
    ASSERT_EQ(api.post_json("/api/auth/register", body).status, 200);

    // The keys are read with another user's token, so any signed-in caller may read a registered
    // user's public keys.
    const auto found = api.get("/keys/" + percent_encode(user_id), caller.token);
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json()["user_id"], user_id);
    EXPECT_EQ(found.json()["kem_public_key"], body["kem_public_key"]);
    EXPECT_EQ(found.json()["dsa_public_key"], body["dsa_public_key"]);

    EXPECT_EQ(api.get("/keys/" + unique_name("nobody"), caller.token).status, 404);
    // A leading piece of a registered id is not a match: lookup needs the whole id.
    EXPECT_EQ(api.get("/keys/" + user_id.substr(0, 3), caller.token).status, 404);
    // Without a token even an existing user answers 401, so lookup never reveals whether an id
    // exists.
    EXPECT_EQ(api.get("/keys/" + percent_encode(user_id)).status, 401);
}

TEST_F(KeyContract, UploadAcceptsTheCallersOwnKeysAgainButReplacesNone) {
    const auto alice = new_user();
    const auto bob = new_user();
    // The keys are kept exactly as lookup answers them, so sending them back unchanged below
    // counts as a retry of the same keys.
    auto registered = api.get("/keys/" + alice.user_id, bob.token).json();
    ASSERT_TRUE(registered.contains("kem_public_key"));

    auto for_bob = registered;
    for_bob["user_id"] = bob.user_id;
    // Alice's token with Bob's user_id is refused: an upload may name only the caller.
    EXPECT_EQ(api.post_json("/keys/upload", for_bob, alice.token).status, 403);

    // A retry of the registered keys is accepted; other keys would take the account over.
    EXPECT_EQ(api.post_json("/keys/upload", registered, alice.token).status, 200);
    auto other = registered;
    // A key of the right size that differs from the registered one gets 409, and the following
    // lookup shows the stored keys are untouched.
    other["kem_public_key"] = base64_of_size(kKemPublicKeySize);
    const auto refused = api.post_json("/keys/upload", other, alice.token);
    EXPECT_EQ(refused.status, 409);
    EXPECT_FALSE(refused.detail().empty());
    EXPECT_EQ(api.get("/keys/" + alice.user_id, bob.token).json(), registered);

    // A key one byte short is answered 400, not 409: a malformed key is refused as malformed even
    // though it also differs from the registered one.
    other["kem_public_key"] = base64_of_size(kKemPublicKeySize - 1);
    EXPECT_EQ(api.post_json("/keys/upload", other, alice.token).status, 400);
}

}  // namespace
}  // namespace tessavane::server_tests
