#include "config/file_access_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/capability_grants.h"

namespace tessavane::config {
namespace {

namespace fs = std::filesystem;

// A home folder with the usual folders in it, and a desktop that lies outside it.
class FileAccessScopeTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessavane-scope-XXXXXX";
    root_ = mkdtemp(tmpl);
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(home_ / "Documents");
    fs::create_directories(home_ / "Downloads" / "deep");
    fs::create_directories(outside_ / "Desktop" / "sub");
    fs::create_directories(root_ / "secret");
    std::ofstream(root_ / "secret" / "key") << "k";
    fs::create_symlink(root_ / "secret", home_ / "link-out");
    fs::create_symlink(home_ / "Documents", outside_ / "Desktop" / "link-in");

    auto grants = builtin_capability_grants();
    ASSERT_TRUE(grants.ok());
    BaseFolders folders{home_, outside_ / "Desktop", home_ / "Documents", home_ / "Downloads"};
    scope_ = std::make_unique<FileAccessScope>(FileAccessScope::from_grants(*grants, folders));
  }
  void TearDown() override { fs::remove_all(root_); }

  bool allowed(const fs::path& p) const { return scope_->check(p.string()).ok(); }

  fs::path root_, home_, outside_;
  std::unique_ptr<FileAccessScope> scope_;
};

TEST_F(FileAccessScopeTest, AllowsWhatThePatternsName) {
  EXPECT_TRUE(allowed(home_ / "file.txt"));
  EXPECT_TRUE(allowed(home_ / "new" / "deeper" / "file.txt"));  // need not exist
  EXPECT_TRUE(allowed(home_ / "Downloads" / "deep"));
  EXPECT_TRUE(allowed(outside_ / "Desktop"));
  EXPECT_TRUE(allowed(outside_ / "Desktop" / "a.bin"));
  EXPECT_TRUE(allowed(outside_ / "Desktop" / "sub" / "b.bin"));
  EXPECT_TRUE(allowed(outside_ / "Desktop" / "link-in" / "doc.txt"));  // resolves into the documents folder
  EXPECT_TRUE(allowed(fs::path(home_.string() + "/./Documents//x")));
  EXPECT_TRUE(allowed(fs::path(home_.string() + "/Documents/")));
}

TEST_F(FileAccessScopeTest, RefusesEverythingElse) {
  for (const std::string& p : {
           std::string(""),
           std::string("relative/file.txt"),
           std::string("./file.txt"),
           home_.string(),  // "$HOME/**" names what lies beneath the home folder, not the folder
           (home_ / ".." / "secret" / "key").string(),
           (home_ / "Documents" / ".." / "x").string(),
           (root_ / "secret" / "key").string(),
           std::string("/etc/passwd"),
           outside_.string(),
           (outside_ / "other").string(),
           (home_ / "link-out" / "key").string(),  // a link that leads out of every allowed folder
           (home_ / "link-out").string(),
           home_.string() + std::string("/ok\0.txt", 8),  // the system would stop at the NUL
       }) {
    auto status = scope_->check(p);
    ASSERT_FALSE(status.ok()) << p;
    EXPECT_EQ(status.error().text, "forbidden path: " + p);
  }
}

// A link keeps what it says when it is moved: one into the place of a scope's folder would carry
// the scope to where it points. It is moved only while it leads into the scope from where it lies
// and from where it lands (a dangling one by where it points); tested or removed, it is the entry.
TEST_F(FileAccessScopeTest, ALinkIsMovedOnlyWhileItLeadsIntoTheScope) {
  fs::create_symlink(root_ / "secret" / "none", home_ / "dangling-out");
  fs::create_directory_symlink(home_ / "Documents", home_ / "link-in");
  fs::create_symlink(home_ / "Documents" / "none", home_ / "dangling-in");
  // The documents folder from where it lies; from the home, a folder beside it.
  fs::create_directory_symlink("../../Documents", home_ / "Downloads" / "deep" / "relative");
  const fs::path deep = home_ / "Downloads" / "deep";
  struct Case {
    fs::path from;
    fs::path to;
    bool moved;  // a rename from `from` to `to` is let through
    bool entry;  // testing or removing `from` is
  };
  for (const Case& c : {
           Case{home_ / "link-out", home_ / "Downloads", false, true},
           Case{home_ / "dangling-out", home_ / "x", false, true},
           Case{home_ / "link-in", home_ / "Downloads", true, true},
           Case{home_ / "dangling-in", home_ / "x", true, true},
           Case{deep / "relative", deep / "renamed", true, true},
           Case{deep / "relative", home_ / "renamed", false, true},
           Case{home_ / "Documents", home_ / "Downloads" / "docs", true, true},
       }) {
    auto moved = scope_->moved(c.from.string(), c.to.string());
    EXPECT_EQ(moved.ok(), c.moved) << c.from << " -> " << c.to;
    if (moved.ok()) {
      EXPECT_EQ(*moved, c.from);
    } else {
      EXPECT_EQ(moved.error().text, "forbidden path: " + c.from.string());
    }
    EXPECT_EQ(scope_->entry(c.from.string()).ok(), c.entry) << c.from;
  }
}

// The scope's folders are where their links led when it was built: a folder swapped for a link
// afterwards does not carry the scope along.
TEST_F(FileAccessScopeTest, TheFoldersStayWhereTheyWereWhenTheScopeWasBuilt) {
  fs::rename(home_ / "Downloads", home_ / "Downloads-old");
  fs::create_directory_symlink(root_ / "secret", home_ / "Downloads");
  EXPECT_FALSE(allowed(home_ / "Downloads" / "key"));
  EXPECT_FALSE(allowed(root_ / "secret" / "key"));
  EXPECT_TRUE(allowed(home_ / "Downloads-old" / "deep"));
}

// A home reached through a link (/home -> /var/home): a path is judged by where it leads, so the
// home's files pass by either name, and what leads out of it fails by either name; an entry is
// judged by where it lies, not by where it points.
TEST(FileAccessScope, AHomeReachedThroughALinkPassesByBothNames) {
  char tmpl[] = "/tmp/tessavane-linked-home-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path real_home = root / "var" / "home" / "u";
  fs::create_directories(real_home / "Downloads");
  fs::create_directories(root / "var" / "home" / "other");
  fs::create_directory_symlink(root / "var" / "home", root / "home");
  fs::create_directory_symlink(root / "var" / "home" / "other", real_home / "to-other");
  const fs::path home = root / "home" / "u";
  auto grants = builtin_capability_grants();
  ASSERT_TRUE(grants.ok());
  BaseFolders folders{home, home / "Desktop", home / "Documents", home / "Downloads"};
  const FileAccessScope scope = FileAccessScope::from_grants(*grants, folders);

  struct Case {
    fs::path path;
    bool reached;  // what opening it reaches is in the scope
    bool entry;    // the entry it names is in the scope
  };
  for (const Case& c : {
           Case{home / "h.txt", true, true},
           Case{real_home / "h.txt", true, true},
           Case{home / "Downloads" / "new" / "f.bin", true, true},
           Case{real_home / "Downloads", true, true},
           Case{real_home / "to-other", false, true},  // the link is the home's, where it points is not
           Case{real_home, false, false},
           Case{root / "var" / "home" / "other" / "x", false, false},
           Case{home / "to-other" / "x", false, false},
           Case{real_home / ".." / "other" / "x", false, false},
           Case{home / ".." / "other" / "x", false, false},
       }) {
    auto reached = scope.reached(c.path.string());
    auto entry = scope.entry(c.path.string());
    EXPECT_EQ(reached.ok(), c.reached) << c.path;
    EXPECT_EQ(entry.ok(), c.entry) << c.path;
    if (reached.ok()) {
      EXPECT_EQ(reached->string().rfind(real_home.string() + "/", 0), 0u) << *reached;
    } else {
      EXPECT_EQ(reached.error().text, "forbidden path: " + c.path.string());
    }
  }
  fs::remove_all(root);
}

TEST(FileAccessScope, DenyPatternsWinAndUnknownVariablesMatchNothing) {
  BaseFolders folders{"/home/u", "/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads"};
  FileAccessScope scope({"$HOME/**", "$PICTURES/**"}, {"$DOCUMENT/**"}, folders);
  EXPECT_TRUE(scope.check("/home/u/Desktop/x").ok());
  EXPECT_FALSE(scope.check("/home/u/Documents/x").ok());
  FileAccessScope only_unknown({"$PICTURES/**"}, {}, folders);
  EXPECT_FALSE(only_unknown.check("/home/u/Pictures/x").ok());
}

TEST(UserBaseFolders, ReadsTheUserDirsFile) {
  char tmpl[] = "/tmp/tessavane-dirs-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                       "XDG_DOWNLOAD_DIR=\"/data/dl\"\n";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  std::string saved_config = old_config ? old_config : "";
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  auto folders = user_base_folders();
  setenv("HOME", old_home.c_str(), 1);
  if (old_config) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);

  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(folders->home, root);
  EXPECT_EQ(folders->desktop, root / "Schreibtisch");
  EXPECT_EQ(folders->download, fs::path("/data/dl"));
  EXPECT_EQ(folders->document, root / "Documents");
}

}  // namespace
}  // namespace tessavane::config
