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
