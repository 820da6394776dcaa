/*
 * Tests CommandRouter, built from the expected invoke key, the capability grants, a handler for
 * the program's own commands and a handler for plugin commands. Each route call passes a request,
 * the caller's origin (a window label and whether the shell served the page), the app and a
 * responder that records the answer. The tests check the gates in order. A wrong key is refused
 * before any handler runs. Own commands skip the grants but are refused from a page the shell did
 * not serve. Plugin commands must pass the grants before the plugin handler sees them.
 */
#include "shell/command_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/capability_grants.h"
#include "shell/headless/headless_app.h"
#include "testing/recording_responder.h"

namespace tessavane::shell {
namespace {

using Recorded = tessavane::testing::RecordedAnswer;

// The key the router is built with; route sends it unless a test passes another.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// The main window on a page the shell served; the default origin for route.
const config::CallOrigin kMainLocal{"main", true};

class CommandRouterTest : public ::testing::Test {
 protected:
  CommandRouterTest() {
    auto grants = config::builtin_capability_grants();
    grants_ = std::make_shared<const config::CapabilityGrants>(std::move(grants).value());
    app_ = std::make_shared<HeadlessApp>(std::make_shared<StateRegistry>(), CommandHandler{}, "com.tessavane");
  }

  Recorded route(const CommandRouter& router, std::string cmd, Json args = Json::object(), std::string key = kKey,
                 const config::CallOrigin& origin = kMainLocal) {
    // The RecordingResponder writes whatever the router or a handler answers into out, which route
    // then returns.
    Recorded out;
    router.route(IpcRequest{std::move(cmd), std::move(args), std::move(key)}, origin, app_,
                 std::make_unique<tessavane::testing::RecordingResponder>(out));
    return out;
  }

  CommandRouter router(CommandHandler own = {}, PluginHandler plugins = {}) {
    return CommandRouter(kKey, grants_, std::move(own), std::move(plugins));
  }

  std::shared_ptr<const config::CapabilityGrants> grants_;
  std::shared_ptr<HeadlessApp> app_;
};

// Builds an own-command handler that answers only the named command with the fixed answer. It
// returns false for any other name, so the router reports that name as not found.
CommandHandler answering(const std::string& name, Json answer) {
  return [name, answer](CommandCall& call) {
    if (call.name != name) return false;
    call.responder->resolve(answer);
    return true;
  };
}

TEST_F(CommandRouterTest, ARequestWithoutTheKeyIsRefusedWithOneLineThatQuotesNothing) {
  bool ran = false;
  // The handler records whether it ran at all; it must never be reached while the key is wrong.
  auto r = router([&](CommandCall&) { return ran = true; });
  // An empty key, a key that differs in its last character, and the right key with one extra
  // character all fail.
  for (const std::string& key : {std::string(""), std::string("0123456789abcdef0123456789abcdeX"),
                                 std::string(kKey) + "0"}) {
    ::testing::internal::CaptureStderr();
    Recorded out = route(r, "derive_key_pbkdf2", Json{{"passwordBase64", "c2EyvwF3IDZjr5B5f2Sg"}}, key);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.answered && !out.ok);
    // Exactly one stderr line, which mentions the invoke key but never the command, a prefix of
    // the password argument or the wrong key itself.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_THAT(err, ::testing::HasSubstr("invoke key"));
    EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("derive_key_pbkdf2")));
    EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("c2VjcmV0")));
    if (!key.empty()) EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr(key)));
  }
  EXPECT_FALSE(ran);
}

TEST_F(CommandRouterTest, OwnCommandsBypassTheGrantsAndUnknownOnesAreNotFound) {
  auto r = router(answering("get_decrypt_output_dir", Json("/data/com.tessavane")));
  Recorded ok = route(r, "get_decrypt_output_dir");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "/data/com.tessavane");

  // Matching is exact: a change of case or a trailing space makes the name unknown, and the error
  // quotes the name as it was sent.
  for (const char* name : {"Get_decrypt_output_dir", "get_decrypt_output_dir ", "nope"}) {
    Recorded out = route(r, name);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, std::string("Command ") + name + " not found");
  }

  // Even with no grants at all, the program's own commands work.
  CommandRouter bare(kKey, std::make_shared<const config::CapabilityGrants>(),
                     answering("get_decrypt_output_dir", Json("/x")), {});
  EXPECT_TRUE(route(bare, "get_decrypt_output_dir").ok);
  // With empty grants, the plugin command is refused by the ACL before the plugin handler, empty
  // here, is ever asked.
  EXPECT_EQ(route(bare, "plugin:dialog|save").value, "Command plugin:dialog|save not allowed by ACL");
}

TEST_F(CommandRouterTest, OwnCommandsFromAPageTheShellDidNotServeAreRefused) {
  bool ran = false;
  auto r = router([&](CommandCall&) { return ran = true; });
  ::testing::internal::CaptureStderr();
  // The origin is main but not local, so the own handler is never called even though the key is
  // right. stderr is captured and discarded to keep the refusal's line out of the test output.
  Recorded out = route(r, "get_decrypt_output_dir", Json::object(), kKey, {"main", false});
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(ran);
}

TEST_F(CommandRouterTest, PluginCommandsPassTheGrantsFirst) {
  std::vector<std::string> reached;
  auto r = router({}, [&](std::string_view plugin, CommandCall& call) {
    reached.push_back(std::string(plugin) + "/" + call.name);
    if (plugin != "dialog") return false;
    call.responder->resolve(Json("/tmp/out.bin"));
    return true;
  });

  // dialog|save is granted to the main local origin, so the plugin handler gets the plugin name
  // and the command name, split at the bar.
  Recorded save = route(r, "plugin:dialog|save");
  EXPECT_TRUE(save.ok);
  EXPECT_EQ(save.value, "/tmp/out.bin");

  // fs|stat and shell|execute are not granted, and dialog|save is refused from another window or
  // from a page the shell did not serve.
  EXPECT_EQ(route(r, "plugin:fs|stat").value, "Command plugin:fs|stat not allowed by ACL");
  EXPECT_EQ(route(r, "plugin:shell|execute").value, "Command plugin:shell|execute not allowed by ACL");
  EXPECT_EQ(route(r, "plugin:dialog|save", Json::object(), kKey, {"other", true}).value,
            "Command plugin:dialog|save not allowed by ACL");
  EXPECT_EQ(route(r, "plugin:dialog|save", Json::object(), kKey, {"main", false}).value,
            "Command plugin:dialog|save not allowed by ACL");

  // Granted, but nothing on this platform implements it: a clear error, never a silent success.
  Recorded tray = route(r, "plugin:tray|new");
  EXPECT_FALSE(tray.ok);
  EXPECT_EQ(tray.value, "plugin:tray|new is not supported on this platform");

  // Only granted calls reach the handler. tray|new arrives, the handler returns false, and the
  // router turns that into the not-supported error.
  EXPECT_EQ(reached, (std::vector<std::string>{"dialog/save", "tray/new"}));
}

}  // namespace
}  // namespace tessavane::shell
