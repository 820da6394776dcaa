// The shared vectors that the front end checks as well: every sealed chunk opens (or fails) here
// exactly as the file says, and every PBKDF2 answer is the command's.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/derive_key_pbkdf2.h"
#include "crypto/decrypt_chunk.h"

namespace tessavane::crypto {
namespace {

using ::testing::StartsWith;

// The file is part of the repository: without it nothing is cross-checked, so that is a failure.
class SharedCryptoVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(TESSAVANE_SOURCE_DIR) + "/tests/vectors/crypto_vectors.json";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path << " is missing; tests/vectors/generate_crypto_vectors.py writes it";
    vectors = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(vectors.is_discarded()) << path << " is not valid JSON";
  }
  nlohmann::json vectors;
};

std::vector<std::uint8_t> from_hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST_F(SharedCryptoVectors, EveryChunkOpensOrFailsAsRecorded) {
  ASSERT_GE(vectors.at("chunks").size(), 4u);
  bool seen_legacy = false, seen_invalid = false;
  for (const auto& v : vectors.at("chunks")) {
    const std::string name = v.at("name");
    const auto key_bytes = from_hex(v.at("key_hex"));
    ASSERT_EQ(key_bytes.size(), 32u) << name;
    ChunkKey key;
    std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
    const auto index = v.at("index").get<std::uint32_t>();

    auto opened = decrypt_chunk(key, v.at("file_id"), index, from_hex(v.at("chunk_hex")));
    if (v.at("valid").get<bool>()) {
      ASSERT_TRUE(opened) << name << ": " << opened.error().text;
      EXPECT_EQ(*opened, from_hex(v.at("plaintext_hex"))) << name;
    } else {
      ASSERT_FALSE(opened) << name;
      EXPECT_THAT(opened.error().text, StartsWith("块 " + std::to_string(index) + " 解密失败: ")) << name;
    }
    seen_legacy |= v.at("aad_form") == "legacy";
    seen_invalid |= !v.at("valid").get<bool>();
  }
  EXPECT_TRUE(seen_legacy);
  EXPECT_TRUE(seen_invalid);
}

TEST_F(SharedCryptoVectors, EveryPasswordKeyIsTheCommandsAnswer) {
  ASSERT_FALSE(vectors.at("pbkdf2").empty());
  for (const auto& v : vectors.at("pbkdf2")) {
    auto key = derive_key_pbkdf2(v.at("password_b64"), v.at("salt_b64"), v.at("iterations").get<std::uint32_t>());
    ASSERT_TRUE(key) << v.dump() << ": " << key.error().text;
    EXPECT_EQ(*key, v.at("dk_b64").get<std::string>()) << v.dump();
  }
}

}  // namespace
}  // namespace tessavane::crypto
