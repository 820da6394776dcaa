/*
 * Checks serve_asset and AssetProvider over small tables of brotli streams compressed at test
 * time. Paths resolve to a key either directly, with a trailing slash dropped, with ".html" added,
 * via a folder's index.html, or after percent-decoding; unknown paths fall back to /index.html
 * when it exists and otherwise fail with "asset not found: ". Served bodies are the decompressed
 * bytes, and the provider answers nothing for an unknown key or an undecodable stream.
 */
#include "assets/asset_request.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tessavane::assets {
namespace {

std::vector<std::uint8_t> compress(const std::string& plain) {
  // The size is in-out: it starts as the buffer capacity and BrotliEncoderCompress sets it to the
  // bytes written, which the resize then keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small front end: entries built from plain texts, kept alive for the table's spans.
class Table {
 public:
  // Deques keep earlier elements in place on push_back, so the key and stream that each earlier
  // entry refers to stay valid; a vector could reallocate and leave them dangling.
  void add(std::string key, std::string plain) {
    keys_.push_back(std::move(key));
    streams_.push_back(compress(plain));
    entries_.push_back(AssetEntry{keys_.back(), streams_.back()});
  }
  // Each call builds a fresh provider over the same entries, so the Table must outlive every
  // provider it returns.
  AssetProvider provider() const { return AssetProvider(AssetTable{entries_, {}}); }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> streams_;
  std::vector<AssetEntry> entries_;
};

std::string body_of(const ServedAsset& asset) { return std::string(asset.body.begin(), asset.body.end()); }

class ServeAsset : public testing::Test {
 protected:
  void SetUp() override {
    table_.add("/index.html", "<!doctype html><div id=app></div>");
    // A large, highly repetitive body checks that decompression restores the full length, not just
    // a first block.
    table_.add("/assets/index-FppyKGov.js", std::string(134385, 'x'));
    table_.add("/assets/stub-BIHI7g3E.js", "export default {}; // empty stub");
    table_.add("/favicon.ico", "ICO");
    table_.add("/docs.html", "docs page");
    table_.add("/guide/index.html", "guide page");
    table_.add("/assets/a b.css", "body{}");
    table_.add("/assets/logo.svg", "<svg/>");
  }
  Table table_;
};

TEST_F(ServeAsset, FindsFilesAndFallsBackToTheEntryPage) {
  auto provider = table_.provider();
  struct Case {
    const char* path;
    const char* key;
    const char* media_type;
  };
  // Among the cases, the empty path and "/" both give the entry page, "/no/such/thing.js" still
  // falls back despite its extension, "/docs" gains ".html", "/guide" reaches guide/index.html,
  // and "%20" decodes to the space in the stored key.
  for (const Case& c : {
           Case{"/", "/index.html", "text/html"},
           Case{"", "/index.html", "text/html"},
           Case{"/index.html", "/index.html", "text/html"},
           Case{"/login", "/index.html", "text/html"},
           Case{"/sender", "/index.html", "text/html"},
           Case{"/no/such/thing.js", "/index.html", "text/html"},
           Case{"/favicon.ico/", "/favicon.ico", "image/vnd.microsoft.icon"},
           Case{"/docs", "/docs.html", "text/html"},
           Case{"/guide", "/guide/index.html", "text/html"},
           Case{"/assets/a%20b.css", "/assets/a b.css", "text/css"},
           Case{"/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
           Case{"/assets/index-FppyKGov.js", "/assets/index-FppyKGov.js", "text/javascript"},
       }) {
    SCOPED_TRACE(c.path);
    auto served = serve_asset(provider, c.path);
    ASSERT_TRUE(served.ok()) << served.error().text;
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->media_type, c.media_type);
  }
}

TEST_F(ServeAsset, ServesThePlainBytesOfEveryEntry) {
  auto provider = table_.provider();
  auto big = serve_asset(provider, "/assets/index-FppyKGov.js");
  ASSERT_TRUE(big.ok());
  // 134385 bytes in means 134385 bytes out.
  EXPECT_EQ(big->body.size(), 134385u);

  // Compression may make a tiny file larger; what is served is still the file itself.
  auto stub = serve_asset(provider, "/assets/stub-BIHI7g3E.js");
  ASSERT_TRUE(stub.ok());
  EXPECT_EQ(body_of(*stub), "export default {}; // empty stub");
}

// With no /index.html there is nothing to fall back to, yet known keys are still served.
TEST(ServeAssetWithoutEntryPage, FailsWithAssetNotFound) {
  Table table;
  table.add("/assets/app.js", "1");
  auto served = serve_asset(table.provider(), "/login");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().text.rfind("asset not found: ", 0), 0u) << served.error().text;
  EXPECT_TRUE(serve_asset(table.provider(), "/assets/app.js").ok());
}

TEST(AssetProvider, RefusesNothingButUnknownKeysAndBrokenStreams) {
  // These bytes do not decode as a brotli stream.
  const std::uint8_t broken[] = {0x1b, 0xff, 0xff, 0xff};
  const AssetEntry entries[] = {{"/index.html", broken}};
  AssetProvider provider(AssetTable{entries, {}});
  // A broken stream and an unknown key both give an empty result, so the caller cannot tell them
  // apart.
  EXPECT_FALSE(provider.get("/index.html").has_value());
  EXPECT_FALSE(provider.get("/missing").has_value());
}

}  // namespace
}  // namespace tessavane::assets
