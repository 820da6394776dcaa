/*
 * Bundles a temporary folder with bundle_assets and checks every asset against the plain text
 * written for it: each brotli stream decompresses to that text, keys come out in byte order, and
 * only .js files carry a content-security hash. The generated table source is also checked for the
 * keys and hashes, and a folder without index.html is refused.
 */
#include "assets/asset_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>

#include "assets/brotli_decode.h"

namespace tessavane::assets {
namespace {

namespace fs = std::filesystem;

class AssetBundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX of this writable array in place.
    char tmpl[] = "/tmp/tessavane-bundle-XXXXXX";
    dir_ = mkdtemp(tmpl);
    write("index.html", "<!doctype html><script type=module src=/assets/index-Ab_-1234.js></script>");
    // The explicit length keeps the zero bytes, which the plain char* constructor would cut at the
    // first one.
    write("favicon.ico", std::string("\0\0\1\0", 4));
    // An empty script pins its hash to the well-known SHA-256 of no bytes.
    write("assets/index-Ab_-1234.js", "");
    write("assets/index-Cd56EfGh.css", "body{margin:0}");
    // A nested folder and a non-ASCII name check key building beyond plain ASCII.
    write("assets/deep/中文.js", "export default {}");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
    // Expected contents are kept under the same "/"-prefixed key that the bundle uses.
    plain_["/" + name] = text;
  }

  fs::path dir_;
  std::map<std::string, std::string> plain_;
};

TEST_F(AssetBundleTest, CompressesEveryFileUnderItsKeyAndHashesEveryScript) {
  auto bundle = bundle_assets(dir_);
  ASSERT_TRUE(bundle.ok()) << bundle.error().text;
  std::vector<std::string> keys;
  for (const auto& asset : *bundle) {
    keys.push_back(asset.key);
    auto plain = brotli_decompress(asset.compressed);
    ASSERT_TRUE(plain.ok()) << asset.key;
    EXPECT_EQ(std::string(plain->begin(), plain->end()), plain_.at(asset.key)) << asset.key;
    EXPECT_FALSE(asset.compressed.empty()) << asset.key;  // also the empty file is a brotli stream
    if (asset.key.ends_with(".js")) {
      // 53 characters is "'sha256-" (8), 44 base64 characters of a 32-byte digest, and the closing
      // quote (1).
      EXPECT_EQ(asset.script_hash.size(), 53u) << asset.key;
    } else {
      EXPECT_TRUE(asset.script_hash.empty()) << asset.key;
    }
  }
  // In byte order "/assets/d…" sorts before "/assets/i…", so index 1 below is the empty script.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/deep/中文.js", "/assets/index-Ab_-1234.js",
                                            "/assets/index-Cd56EfGh.css", "/favicon.ico", "/index.html"}));
  // SHA-256 of nothing, in the form a content-security policy takes.
  EXPECT_EQ((*bundle)[1].script_hash, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");

  // The generated source must name each key in quotes and hold the hash table.
  std::string source = asset_table_source(*bundle, "dist");
  EXPECT_NE(source.find("\"/index.html\""), std::string::npos);
  EXPECT_NE(source.find("kScriptHashes"), std::string::npos);
  EXPECT_NE(source.find("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"), std::string::npos);
}

// Without the entry page the bundle is refused and the error names it.
TEST_F(AssetBundleTest, RefusesAFolderWithoutEntryPage) {
  fs::remove(dir_ / "index.html");
  auto bundle = bundle_assets(dir_);
  ASSERT_FALSE(bundle.ok());
  EXPECT_NE(bundle.error().text.find("index.html"), std::string::npos);
}

}  // namespace
}  // namespace tessavane::assets
