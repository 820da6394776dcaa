/*
 * Checks the path helpers that refuse symbolic links, using a scratch tree with a real folder, a
 * link to that folder and a link to a file. Opening succeeds only on absolute paths whose every
 * component is a plain entry. Folder creation never goes through a link, and tree removal deletes
 * links without following them. Each refusal is checked by its errno: ELOOP for a link, ENOTDIR
 * for a file used as a folder, and EINVAL for '..' or a relative path.
 */
#include "io/link_free_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/scratch_folder.h"

namespace tessavane::io {
namespace {

namespace fs = std::filesystem;

class LinkFreePathsTest : public ::testing::Test {
 protected:
  LinkFreePathsTest() {
    fs::create_directories(folder / "real" / "inner");
    testing::write_file_bytes(folder / "real" / "inner" / "file.txt", {'x'});
    // Both links are absolute, so following either one would land back inside real.
    fs::create_directory_symlink(folder / "real", folder / "link-to-folder");
    fs::create_symlink(folder / "real" / "inner" / "file.txt", folder / "real" / "link-to-file");
  }
  testing::ScratchFolder folder;
};

TEST_F(LinkFreePathsTest, OpensPlainPathsAndRefusesEveryLinkOnTheWay) {
  EXPECT_TRUE(open_without_links(folder / "real" / "inner" / "file.txt", O_RDONLY));
  // Given a file path, open_folder_without_links still succeeds, because it opens the folder
  // holding the last component. The later ELOOP for link-to-folder/new.txt and the use of its
  // result with remove_tree_at bear this out.
  EXPECT_TRUE(open_folder_without_links(folder / "real" / "inner" / "file.txt"));
  struct Case {
    fs::path path;
    int flags;
    int error;
  };
  for (const Case& c : {
           Case{folder / "link-to-folder" / "inner" / "file.txt", O_RDONLY, ELOOP},        // a folder on the way
           Case{folder / "real" / "link-to-file", O_RDONLY, ELOOP},                        // the file itself
           Case{folder / "real" / "link-to-file", O_WRONLY | O_CREAT, ELOOP},              // also when creating
           Case{folder / "link-to-folder", O_RDONLY | O_DIRECTORY, ELOOP},                 // a folder opened to list
           Case{folder / "real" / "inner" / "file.txt" / "x", O_RDONLY, ENOTDIR},
           Case{folder / "real" / ".." / "real" / "inner" / "file.txt", O_RDONLY, EINVAL},
           Case{"relative/file.txt", O_RDONLY, EINVAL},
       }) {
    // errno is cleared first so that each expectation sees the value set by this call, not one
    // left over from an earlier case.
    errno = 0;
    EXPECT_FALSE(open_without_links(c.path, c.flags, 0600)) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  errno = 0;
  EXPECT_FALSE(open_folder_without_links(folder / "link-to-folder" / "new.txt"));
  EXPECT_EQ(errno, ELOOP);
  // Confirms that the ENOTDIR case left nothing beneath the file.
  EXPECT_FALSE(fs::exists(folder / "real" / "inner" / "file.txt" / "x"));
}

TEST_F(LinkFreePathsTest, MakesFoldersButNoneThroughALink) {
  EXPECT_EQ(make_folders_without_links(folder / "real" / "a" / "b"), 0);
  EXPECT_TRUE(fs::is_directory(folder / "real" / "a" / "b"));
  EXPECT_EQ(make_folders_without_links(folder / "real" / "a" / "b"), 0);  // there already
  errno = 0;
  // The link lies on the way, so the call fails before creating c. That is why real/c, where the
  // link leads, must still be absent.
  EXPECT_EQ(make_folders_without_links(folder / "link-to-folder" / "c"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(folder / "real" / "c"));
  errno = 0;
  // A path that ends in an existing file fails with ENOTDIR instead of counting as a folder that
  // is already there.
  EXPECT_EQ(make_folders_without_links(folder / "real" / "inner" / "file.txt"), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

// A link inside the tree goes, what it points at stays.
TEST_F(LinkFreePathsTest, RemovesATreeWithoutFollowingItsLinks) {
  fs::create_directories(folder / "doomed" / "sub");
  testing::write_file_bytes(folder / "doomed" / "sub" / "a.bin", {1});
  fs::create_directory_symlink(folder / "real", folder / "doomed" / "sub" / "out");
  OwnedFd top = open_folder_without_links(folder / "doomed");
  ASSERT_TRUE(top);
  // remove_tree_at returns how many entries it removed: doomed, sub, a.bin and the link out make
  // 4. A second call on the missing tree returns 0, not an error.
  EXPECT_EQ(remove_tree_at(top.get(), "doomed"), 4);
  EXPECT_FALSE(fs::exists(folder / "doomed"));
  EXPECT_TRUE(fs::exists(folder / "real" / "inner" / "file.txt"));
  EXPECT_EQ(remove_tree_at(top.get(), "doomed"), 0);
}

}  // namespace
}  // namespace tessavane::io
