#include "download/staged_output_file.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "testing/scratch_folder.h"

namespace tessavane::download {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

gid_t group_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_gid;
}

mode_t process_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class StagedOutputFileTest : public ::testing::Test {
 protected:
  // Writes `bytes` through a staged file at `path` and commits it.
  Status save(const fs::path& path, const Bytes& bytes) {
    auto file = StagedOutputFile::create(path);
    if (!file) return std::move(file).take_error();
    if (auto written = file->writer().write(bytes); !written) return written;
    return file->commit();
  }

  testing::ScratchFolder folder;
  fs::path output = folder / "out.bin";
  const Bytes content{'n', 'e', 'w'};
};

TEST_F(StagedOutputFileTest, AReplacedFileKeepsItsAccessRightsAndANewOneFollowsTheUmask) {
  // Only the permission bits carry over: fetched bytes never become a set-user-id program.
  for (auto [had, mode] : std::vector<std::pair<mode_t, mode_t>>{{0600, 0600}, {0640, 0640}, {0604, 0604}, {04755, 0755}}) {
    testing::write_file_bytes(output, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(output.c_str(), had), 0);
    auto file = StagedOutputFile::create(output);
    ASSERT_TRUE(file.ok()) << file.error().text;
    // Not even while the bytes arrive are they more widely readable than the target.
    EXPECT_EQ(mode_of(file->temporary_path()), mode);
    ASSERT_TRUE(file->writer().write(content).ok());
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(mode_of(output), mode) << std::oct << mode;
    EXPECT_EQ(testing::read_file_bytes(output), content);
  }
  fs::remove(output);
  ASSERT_TRUE(save(output, content).ok());
  EXPECT_EQ(mode_of(output), 0666 & ~process_umask());
}

// Only root may hand a file to any group, and only root can set up a file of a group that a
// user is not in; so the test runs as root and shows the refusal in a child that is "nobody".
TEST_F(StagedOutputFileTest, AReplacedFileKeepsItsGroupOrWidensNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other groups";
  constexpr gid_t kOtherGroup = 4242;
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNobodyGroup = 65534;

  // Allowed to set the group: the new file is the target's group with the target's rights.
  testing::write_file_bytes(output, {'o', 'l', 'd'});
  ASSERT_EQ(::chown(output.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  {
    auto file = StagedOutputFile::create(output);
    ASSERT_TRUE(file.ok()) << file.error().text;
    EXPECT_EQ(group_of(file->temporary_path()), kOtherGroup);
    EXPECT_EQ(mode_of(file->temporary_path()), 0640u);
    ASSERT_TRUE(file->writer().write(content).ok());
    ASSERT_TRUE(file->commit().ok());
  }
  EXPECT_EQ(group_of(output), kOtherGroup);
  EXPECT_EQ(mode_of(output), 0640u);

  // Not allowed: a user's file of a group they are not in. The new file stays in their own group
  // and drops the group and other bits; 2 tells that the bytes were readable by the group on the way.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  fs::path theirs = folder / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobodyGroup), 0);
  fs::path target = theirs / "shared.bin";
  testing::write_file_bytes(target, {'o', 'l', 'd'});
  ASSERT_EQ(::chown(target.c_str(), kNobody, kOtherGroup), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    auto file = StagedOutputFile::create(target);
    if (!file) ::_exit(1);
    struct stat info {};
    if (::stat(file->temporary_path().c_str(), &info) != 0 || (info.st_mode & 077) != 0) ::_exit(2);
    ::_exit(file->writer().write(content).ok() && file->commit().ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file_bytes(target), content);
  EXPECT_EQ(group_of(target), kNobodyGroup);
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(StagedOutputFileTest, ALinkAtThePathIsFollowedAndStays) {
  fs::create_directory(folder / "real");
  struct Case {
    const char* name;
    fs::path link_target;     // as stored in the link
    fs::path lands_at;        // where the bytes must end up
    bool target_exists;
  } cases[] = {
      {"to an existing file", folder / "real" / "a.bin", folder / "real" / "a.bin", true},
      {"dangling, absolute", folder / "real" / "b.bin", folder / "real" / "b.bin", false},
      {"dangling, relative", "real/c.bin", folder / "real" / "c.bin", false},
      {"through a second link", "hop", folder / "real" / "d.bin", false},
  };
  for (const auto& c : cases) {
    fs::remove(output);
    fs::remove(folder / "hop");
    fs::create_symlink(folder / "real" / "d.bin", folder / "hop");
    if (c.target_exists) testing::write_file_bytes(c.lands_at, {'o', 'l', 'd'});
    fs::create_symlink(c.link_target, output);
    auto saved = save(output, content);
    ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().text;
    EXPECT_TRUE(fs::is_symlink(output)) << c.name;
    EXPECT_EQ(fs::read_symlink(output), c.link_target) << c.name;
    EXPECT_EQ(testing::read_file_bytes(c.lands_at), content) << c.name;
  }
  // Nothing but the links and their targets: no temporary file is left anywhere.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"hop", "out.bin", "real"}));
}

TEST_F(StagedOutputFileTest, PathsThatCouldNeverBeCommittedFailAtOnce) {
  fs::create_directory(folder / "sub");
  testing::write_file_bytes(folder / "plain.txt", {1});
  fs::create_symlink(folder / "loop-b", folder / "loop-a");
  fs::create_symlink(folder / "loop-a", folder / "loop-b");
  fs::create_directory(folder / "locked");
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* name;
    fs::path path;
    int os_error;
  } cases[] = {
      {"empty", "", ENOENT},
      {"missing folder", folder / "missing" / "x.bin", ENOENT},
      {"a folder", folder / "sub", EISDIR},
      {"a folder with a slash", folder.path().string() + "/sub/", EISDIR},
      {"beneath a file", folder / "plain.txt" / "x.bin", ENOTDIR},
      {"a link loop", folder / "loop-a", ELOOP},
      {"a name too long", folder / std::string(256, 'n'), ENAMETOOLONG},
      {"an unwritable folder", folder / "locked" / "x.bin", EACCES},
  };
  for (const auto& c : cases) {
    if (c.os_error == EACCES && ::geteuid() == 0) continue;  // root writes anywhere
    auto file = StagedOutputFile::create(c.path);
    ASSERT_FALSE(file.ok()) << c.name;
    EXPECT_EQ(file.error().text, io::io_error_text(c.os_error)) << c.name;
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"locked", "loop-a", "loop-b", "plain.txt", "sub"}));
  EXPECT_TRUE(fs::is_empty(folder / "sub"));
  fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST_F(StagedOutputFileTest, NamesUpToTheFileSystemsLimitWork) {
  for (std::size_t length : {233u, 254u, 255u}) {
    fs::path path = folder / std::string(length, 'n');
    auto saved = save(path, content);
    ASSERT_TRUE(saved.ok()) << length << ": " << saved.error().text;
    EXPECT_EQ(testing::read_file_bytes(path), content);
    fs::remove(path);
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST_F(StagedOutputFileTest, DroppedWithoutACommitLeavesThePathAsItWas) {
  testing::write_file_bytes(output, {'o', 'l', 'd'});
  {
    auto file = StagedOutputFile::create(output);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->writer().write(content).ok());
  }
  EXPECT_EQ(testing::read_file_bytes(output), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin"}));
}

}  // namespace
}  // namespace tessavane::download
