// The small parts of the bridge: request parsing, the invoke key, link policy, event listeners.
#include <gtest/gtest.h>

#include <set>

#include "shell/event_hub.h"
#include "shell/invoke_key.h"
#include "shell/ipc_request.h"
#include "shell/link_policy.h"

namespace tessavane::shell {
namespace {

TEST(ParseIpcRequest, ReadsJsonAndRawByteCalls) {
  // A JSON call carries cmd, key and an args object, which comes back as the Json alternative of
  // the args variant.
  auto json = parse_ipc_request(R"({"cmd":"stream_save_end","key":"k","args":{"a":[1,2]}})");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->cmd, "stream_save_end");
  EXPECT_EQ(json->key, "k");
  EXPECT_EQ(std::get<Json>(json->args), (Json{{"a", {1, 2}}}));

  // A bytes array in place of args yields the RawBytes alternative, with each element in the range
  // 0 to 255.
  auto raw = parse_ipc_request(R"({"cmd":"c","key":"k","bytes":[0,255,7]})");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(std::get<RawBytes>(raw->args), (RawBytes{0, 255, 7}));

  auto no_args = parse_ipc_request(R"({"cmd":"c","key":"k"})");
  ASSERT_TRUE(no_args.ok());
  // When args is absent, it defaults to an empty JSON object.
  EXPECT_EQ(std::get<Json>(no_args->args), Json::object());
}

TEST(ParseIpcRequest, RefusesMalformedRequestsWithoutQuotingThem) {
  // The inputs are empty or non-JSON text, a non-object, a missing cmd or key, a non-string cmd,
  // and bytes out of range or given as a string. Each gets the same fixed message, which never
  // echoes the input.
  for (const char* text : {"", "not json", "[]", R"({"cmd":"c"})", R"({"key":"k"})", R"({"cmd":1,"key":"k"})",
                           R"({"cmd":"c","key":"k","bytes":[256]})", R"({"cmd":"c","key":"k","bytes":[-1]})",
                           R"({"cmd":"c","key":"k","bytes":"AAEC"})"}) {
    auto r = parse_ipc_request(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().text, "malformed command request");
  }
}

TEST(InvokeKey, IsFreshRandomHexEachRun) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = new_invoke_key();
    // 32 lowercase hex characters. With 50 draws all distinct, the keys do not repeat between
    // calls.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 50u);
  // invoke_keys_equal is exact: a single different character or an extra trailing character both
  // count as unequal.
  EXPECT_TRUE(invoke_keys_equal("abc", "abc"));
  EXPECT_FALSE(invoke_keys_equal("abc", "abd"));
  EXPECT_FALSE(invoke_keys_equal("abc", "abcd"));
}

TEST(LinkPolicy, KnowsTheAppOriginAndTheLinksTheSystemMayOpen) {
  // The app origin is the tessavane scheme with a host of exactly localhost, with or without a
  // path. A longer host starting with localhost, another host or another scheme does not match.
  EXPECT_TRUE(is_app_origin("tessavane://localhost/"));
  EXPECT_TRUE(is_app_origin("tessavane://localhost/sender?x=1"));
  EXPECT_TRUE(is_app_origin("tessavane://localhost"));
  EXPECT_FALSE(is_app_origin("tessavane://localhost.evil.example/"));
  EXPECT_FALSE(is_app_origin("tessavane://other/"));
  EXPECT_FALSE(is_app_origin("http://localhost/"));

  // Web links in either letter case, mailto and tel are openable. Not openable: file, javascript,
  // ftp, smb, the app's own scheme, bare paths, an https link with no host or with a space, and a
  // mailto with no address.
  for (const char* ok : {"https://example.org/a", "http://example.org", "HTTPS://EXAMPLE.ORG", "mailto:a@b.c",
                         "tel:+4912345"}) {
    EXPECT_TRUE(is_openable_link(ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https://", "mailto:",
                          "tessavane://localhost/", "/usr/bin/xterm", "https://a b", "smb://host/share"}) {
    EXPECT_FALSE(is_openable_link(bad)) << bad;
  }
}

TEST(EventHub, TracksListenersByEvent) {
  EventHub hub;
  auto a = hub.listen("decrypt-progress");
  auto b = hub.listen("decrypt-progress");
  // Each listen returns its own id, even for the same event, and the event counts as listened
  // while any id for it remains.
  EXPECT_NE(a, b);
  EXPECT_TRUE(hub.has_listener("decrypt-progress"));
  EXPECT_FALSE(hub.has_listener("other"));
  hub.unlisten("decrypt-progress", a);
  EXPECT_TRUE(hub.has_listener("decrypt-progress"));
  hub.unlisten("other", b);  // wrong event: nothing happens
  EXPECT_TRUE(hub.has_listener("decrypt-progress"));
  hub.unlisten("decrypt-progress", b);
  EXPECT_FALSE(hub.has_listener("decrypt-progress"));
  hub.listen("x");
  // clear drops every listener of every event.
  hub.clear();
  EXPECT_FALSE(hub.has_listener("x"));
}

}  // namespace
}  // namespace tessavane::shell
