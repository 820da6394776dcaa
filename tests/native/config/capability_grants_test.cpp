/*
 * Tests the capability grants: the built-in table and the check that lets a plugin command through
 * only for a listed window on a local page. It also covers deny winning over allow, rejection of
 * malformed grant documents, and star matching of window labels. The built-in grants are parsed
 * once and shared by the tests that read them.
 */
#include "config/capability_grants.h"

#include <gtest/gtest.h>

#include "config/grant_check.h"

namespace tessavane::config {
namespace {

// Builds the built-in grants on first call and returns the same object afterwards; a parse failure
// is reported by EXPECT_TRUE in whichever test calls first.
const CapabilityGrants& builtin() {
  static const CapabilityGrants grants = [] {
    auto g = builtin_capability_grants();
    EXPECT_TRUE(g.ok()) << g.error().text;
    return std::move(g).value();
  }();
  return grants;
}

// A call from the window labelled main on a local page; the bool is the local flag, and the
// {"main", false} case below is refused.
const CallOrigin kMainLocal{"main", true};

TEST(BuiltinGrants, HoldTheFullTableForTheMainWindowOnLocalPages) {
  const auto& grants = builtin();
  EXPECT_EQ(grants.allowed_commands.size(), 111u);
  EXPECT_TRUE(grants.denied_commands.empty());
  EXPECT_TRUE(grants.command_scopes.empty());
  EXPECT_FALSE(grants.own_commands_under_grants);
  // Every entry has exactly one grant: local pages, the main window only, no webviews and no
  // scope.
  for (const auto& [name, list] : grants.allowed_commands) {
    ASSERT_EQ(list.size(), 1u) << name;
    EXPECT_EQ(list[0].context, ExecutionContext::kLocal) << name;
    EXPECT_EQ(list[0].windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(list[0].webviews.empty()) << name;
    EXPECT_FALSE(list[0].scope.has_value()) << name;
  }
  std::map<std::string, int> per_plugin;
  for (const auto& [name, list] : grants.allowed_commands) {
    // Names look like plugin:NAME|command; substr from 7 skips the seven characters of plugin: and
    // stops at the bar, so plugin:fs|write_file counts toward fs.
    per_plugin[name.substr(7, name.find('|') - 7)]++;
  }
  // The counts add up to the 111 entries checked above.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                     {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4},
                                                     {"window", 26}, {"dialog", 5}, {"fs", 17}, {"shell", 1}}));

  ASSERT_EQ(grants.global_scopes.size(), 1u);
  const ScopeLists& fs = grants.global_scopes.at("fs");
  std::vector<std::string> paths;
  // Each allow entry holds its pattern under the path key, kept in listed order.
  for (const auto& e : fs.allow) paths.push_back(e.at("path").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"$DESKTOP", "$DESKTOP/*", "$DOWNLOAD", "$DOWNLOAD/*", "$HOME/**",
                                             "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**"}));
  EXPECT_TRUE(fs.deny.empty());
}

// Commands missing from the allowed table, such as fs|stat, are refused even from the main
// window's local page.
TEST(GrantCheck, AllowsGrantedCommandsOnlyFromTheMainWindowsLocalPage) {
  const auto& grants = builtin();
  for (const char* name : {"plugin:dialog|save", "plugin:dialog|message", "plugin:event|listen",
                           "plugin:event|unlisten", "plugin:fs|write_file", "plugin:shell|open",
                           "plugin:window|inner_size", "plugin:app|version"}) {
    EXPECT_TRUE(check_plugin_grant(grants, name, kMainLocal).ok()) << name;
  }
  struct Refused {
    const char* name;
    CallOrigin origin;
  };
  // The refused cases cover ungranted commands, another window, a page that is not local, a name
  // with no command part and a change of case, all with one ACL message.
  for (const Refused& r : {Refused{"plugin:fs|stat", kMainLocal}, Refused{"plugin:fs|read", kMainLocal},
                           Refused{"plugin:fs|watch", kMainLocal}, Refused{"plugin:shell|execute", kMainLocal},
                           Refused{"plugin:shell|spawn", kMainLocal}, Refused{"plugin:dialog|save", {"other", true}},
                           Refused{"plugin:dialog|save", {"main", false}}, Refused{"plugin:dialog", kMainLocal},
                           Refused{"plugin:dialog|SAVE", kMainLocal}}) {
    auto status = check_plugin_grant(grants, r.name, r.origin);
    ASSERT_FALSE(status.ok()) << r.name;
    EXPECT_EQ(status.error().text, std::string("Command ") + r.name + " not allowed by ACL");
  }
}

TEST(GrantCheck, DeniedEntriesWinOverAllowedOnes) {
  // windows and local say where the grants apply; allow and deny map a plugin name to its command
  // names.
  auto grants = parse_capability_grants(R"({"windows": ["main"], "local": true,
      "allow": {"dialog": ["save", "open"]}, "deny": {"dialog": ["open"]}})");
  ASSERT_TRUE(grants.ok()) << grants.error().text;
  EXPECT_TRUE(check_plugin_grant(*grants, "plugin:dialog|save", kMainLocal).ok());
  // open is in both lists and is refused, while save, only allowed, still passes.
  EXPECT_FALSE(check_plugin_grant(*grants, "plugin:dialog|open", kMainLocal).ok());
}

TEST(CapabilityDocument, RefusesMalformedDocuments) {
  // Rejected: empty text, a top-level array, an empty window list, allow given as an array, a
  // command that is not a string, and a fileAccessScope entry keyed by dir.
  for (const char* doc : {"", "[]", R"({"windows": [], "allow": {}})", R"({"windows": ["main"], "allow": []})",
                          R"({"windows": ["main"], "allow": {"fs": [1]}})",
                          R"({"windows": ["main"], "fileAccessScope": {"allow": [{"dir": "$HOME"}]}})"}) {
    EXPECT_FALSE(parse_capability_grants(doc).ok()) << doc;
  }
}

// A star matches any run of characters, the whole label included; without a star the label must
// match exactly.
TEST(LabelMatches, TreatsStarAsAnyRun) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("*", "anything"));
  EXPECT_TRUE(label_matches("m*n", "main"));
  EXPECT_FALSE(label_matches("m*x", "main"));
}

}  // namespace
}  // namespace tessavane::config
