#include "download/staged_output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "io/io_error_text.h"
#include "testing/as_nobody.h"
#include "testing/scratch_folder.h"

namespace tessavane::download {

// Names the staging in the names of the cases.
void PrintTo(StagedOutputFile::Staging staging, std::ostream* out) {
  *out << (staging == StagedOutputFile::Staging::named ? "named" : "unnamed where possible");
}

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

// One entry of a POSIX ACL: its kind, its rwx bits and, for a named user or group, the id.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = 0xFFFFFFFF;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The attribute form of an ACL as the kernel takes it: a little-endian version word (2), then the
// entries in tag order, each as tag, permission bits and id.
std::string acl_attribute(const std::vector<AclEntry>& entries) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// The attribute `name` of `path`, or nothing when the file has none.
std::optional<std::string> attribute_of(const fs::path& path, const char* name) {
  std::string bytes(4096, '\0');
  ssize_t size = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
  if (size < 0) {
    EXPECT_EQ(errno, ENODATA) << path;
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

// An ACL that lets a named user read and gives the file's group nothing.
std::string named_reader_acl() {
  return acl_attribute({{kUserObj, 6}, {kUser, 4, 65534}, {kGroupObj, 0}, {kMask, 4}, {kOther, 0}});
}

// A default ACL of a folder that names a user no target lets in.
std::string folder_default_acl() {
  return acl_attribute({{kUserObj, 7}, {kUser, 6, 4242}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}});
}

// Gives `path` the ACL `name`, or fails the test; false where the file system keeps no ACLs.
bool set_acl(const fs::path& path, const char* name, const std::string& acl) {
  if (::setxattr(path.c_str(), name, acl.data(), acl.size(), 0) == 0) return true;
  EXPECT_EQ(errno, EOPNOTSUPP) << path << ": " << io::io_error_text(errno);
  return false;
}

// The permission bits and the access ACL of a file.
struct Rights {
  mode_t mode;
  std::optional<std::string> acl;
  bool operator==(const Rights&) const = default;
};

Rights rights_of(const fs::path& path) { return {mode_of(path) & 0777, attribute_of(path, kAccessAcl)}; }

// Whether only the owner may open a file with `rights`: with an ACL, the group bits of the mode are
// its mask, which bounds every entry but the owner's and others'.
bool owner_only(const Rights& rights) { return (rights.mode & 077) == 0; }

// Runs `work` in a child that this process traces, and hands `look` the child's id at each of its
// system calls until it stops itself with SIGSTOP: a state that lasts from one call to the next,
// however briefly, is seen. Answers whether the child then ended with 0; nothing where it could not
// be traced.
std::optional<bool> traced(const std::function<bool()>& work, const std::function<void(pid_t)>& look) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0) ::_exit(3);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  if (!WIFSTOPPED(status)) return std::nullopt;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  for (long signal = 0; ::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0; signal = 0) {
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      look(child);
    } else if (WSTOPSIG(status) == SIGSTOP) {
      ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
      break;
    } else {
      signal = WSTOPSIG(status);
    }
  }
  if (!WIFEXITED(status) && ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t process_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether the file system of `folder` makes files without a name.
bool makes_unnamed_files(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Every case runs with the file staged as the program stages it and with the named fallback of
// file systems that make no files without a name.
class StagedOutputFileTest : public ::testing::TestWithParam<StagedOutputFile::Staging> {
 protected:
  Result<StagedOutputFile> stage(const fs::path& path) { return StagedOutputFile::create(path, GetParam()); }

  // Writes `bytes` through a staged file at `path` and commits it.
  Status save(const fs::path& path, const Bytes& bytes) {
    auto file = stage(path);
    if (!file) return std::move(file).take_error();
    if (auto written = file->writer().write(bytes); !written) return written;
    return file->commit();
  }

  testing::ScratchFolder folder;
  fs::path output = folder / "out.bin";
  const Bytes content{'n', 'e', 'w'};
};

TEST_P(StagedOutputFileTest, AReplacedFileKeepsItsAccessRightsAndANewOneFollowsTheUmask) {
  // Only the permission bits carry over: fetched bytes never become a set-user-id program.
  for (auto [had, mode] : std::vector<std::pair<mode_t, mode_t>>{{0600, 0600}, {0640, 0640}, {0604, 0604}, {04755, 0755}}) {
    testing::write_file_bytes(output, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(output.c_str(), had), 0);
    auto file = stage(output);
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
TEST_P(StagedOutputFileTest, AReplacedFileKeepsItsGroupOrWidensNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other groups";
  constexpr gid_t kOtherGroup = 4242;
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNobodyGroup = 65534;

  // Allowed to set the group: the new file is the target's group with the target's rights.
  testing::write_file_bytes(output, {'o', 'l', 'd'});
  ASSERT_EQ(::chown(output.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  {
    auto file = stage(output);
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
    auto file = stage(target);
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

// The mode's group bits of a file with an ACL hold the ACL's mask: a replacement with the mode but
// not the ACL would open the file to its group and shut out the users the ACL names.
TEST_P(StagedOutputFileTest, AReplacedFileTakesTheTargetsAccessAclAndNoOther) {
  const std::string named_reader = named_reader_acl();
  const std::string folder_default = folder_default_acl();
  struct Case {
    const char* name;
    std::optional<std::string> target_acl;
    std::optional<std::string> folder_acl;
  } cases[] = {
      {"an ACL naming a reader", named_reader, std::nullopt},
      {"an ACL, in a folder with a default ACL", named_reader, folder_default},
      {"no ACL, in a folder with a default ACL", std::nullopt, folder_default},
  };
  for (const auto& c : cases) {
    fs::remove(output);
    ::removexattr(folder.path().c_str(), kDefaultAcl);
    testing::write_file_bytes(output, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    for (auto [path, name, acl] : {std::tuple{output, kAccessAcl, c.target_acl},
                                   std::tuple{folder.path(), kDefaultAcl, c.folder_acl}}) {
      if (!acl || ::setxattr(path.c_str(), name, acl->data(), acl->size(), 0) == 0) continue;
      if (errno == EOPNOTSUPP) GTEST_SKIP() << "the file system keeps no ACLs";
      FAIL() << c.name << ": " << io::io_error_text(errno);
    }
    ASSERT_EQ(mode_of(output), 0640u) << c.name;
    auto file = stage(output);
    ASSERT_TRUE(file.ok()) << c.name << ": " << file.error().text;
    // Neither while the bytes arrive.
    EXPECT_EQ(attribute_of(file->temporary_path(), kAccessAcl), c.target_acl) << c.name;
    ASSERT_TRUE(file->writer().write(content).ok());
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(attribute_of(output, kAccessAcl), c.target_acl) << c.name;
    EXPECT_EQ(mode_of(output), 0640u) << c.name;
  }
}

// Someone who opens the staged file keeps reading through that descriptor whatever rights it gets
// later: so it lets in no one the target shuts out at any moment, and a new file, whose download may
// still fail, its owner alone until the commit. Then the rights are a replaced file's own, or a new
// file's as it gets them when made at once.
TEST_P(StagedOutputFileTest, BeforeTheCommitTheStagedFileLetsInNoOneTheTargetShutsOut) {
  struct Case {
    const char* name;
    std::optional<mode_t> target_mode;  // none for a new file
    std::optional<std::string> target_acl;
    std::optional<std::string> folder_acl;
  } cases[] = {
      {"a new file", std::nullopt, std::nullopt, std::nullopt},
      {"a new file, in a folder with a default ACL", std::nullopt, std::nullopt, folder_default_acl()},
      {"a file whose ACL gives its group nothing", 0640, named_reader_acl(), std::nullopt},
      {"a 0640 file, in a folder with a default ACL", 0640, std::nullopt, folder_default_acl()},
  };
  for (const auto& c : cases) {
    fs::remove(output);
    ::removexattr(folder.path().c_str(), kDefaultAcl);
    std::optional<Rights> target;
    if (c.target_mode) {
      testing::write_file_bytes(output, {'o', 'l', 'd'});
      ASSERT_EQ(::chmod(output.c_str(), *c.target_mode), 0);
      if (c.target_acl && !set_acl(output, kAccessAcl, *c.target_acl)) GTEST_SKIP() << "no ACLs here";
      target = rights_of(output);
    }
    if (c.folder_acl && !set_acl(folder.path(), kDefaultAcl, *c.folder_acl)) GTEST_SKIP() << "no ACLs here";

    // The staged file is the one the child holds open in the folder, by its name or without one.
    const std::string in_folder = folder.path().string() + "/";
    int looks = 0;
    std::set<std::string> too_open;  // each state seen that lets in someone else, once
    std::optional<bool> committed = traced(
        [&] {
          auto file = stage(output);
          if (!file || !file->writer().write(content).ok() || !file->writer().flush().ok()) return false;
          ::raise(SIGSTOP);
          return file->commit().ok();
        },
        [&](pid_t child) {
          fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
          std::error_code ignored;
          for (const auto& entry : fs::directory_iterator(descriptors, ignored)) {
            fs::path opened = fs::read_symlink(entry.path(), ignored);
            if (opened.string().rfind(in_folder, 0) != 0) continue;
            Rights seen = rights_of(entry.path());
            ++looks;
            if (owner_only(seen) || (target && seen == *target)) continue;
            std::ostringstream state;
            state << std::oct << seen.mode << (seen.acl ? " with an ACL" : "");
            too_open.insert(state.str());
          }
        });
    if (!committed) GTEST_SKIP() << "system calls cannot be traced here";
    ASSERT_TRUE(*committed) << c.name;
    EXPECT_GT(looks, 0) << c.name;
    EXPECT_THAT(too_open, ::testing::IsEmpty()) << c.name;
    EXPECT_EQ(testing::read_file_bytes(output), content) << c.name;

    if (!target) {
      // What the same folder gives a file made at once.
      fs::path made = folder / "made.bin";
      int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      ASSERT_GE(fd, 0);
      ::close(fd);
      target = rights_of(made);
      fs::remove(made);
    }
    EXPECT_EQ(rights_of(output), *target) << c.name;
  }
  ::removexattr(folder.path().c_str(), kDefaultAcl);
}

TEST_P(StagedOutputFileTest, ALinkAtThePathIsFollowedAndStays) {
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

TEST_P(StagedOutputFileTest, PathsThatCouldNeverBeCommittedFailAtOnce) {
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
    auto file = stage(c.path);
    ASSERT_FALSE(file.ok()) << c.name;
    EXPECT_EQ(file.error().text, io::io_error_text(c.os_error)) << c.name;
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"locked", "loop-a", "loop-b", "plain.txt", "sub"}));
  EXPECT_TRUE(fs::is_empty(folder / "sub"));
  fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST_P(StagedOutputFileTest, NamesUpToTheFileSystemsLimitWork) {
  for (std::size_t length : {233u, 254u, 255u}) {
    fs::path path = folder / std::string(length, 'n');
    auto saved = save(path, content);
    ASSERT_TRUE(saved.ok()) << length << ": " << saved.error().text;
    EXPECT_EQ(testing::read_file_bytes(path), content);
    fs::remove(path);
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST_P(StagedOutputFileTest, DroppedWithoutACommitLeavesThePathAsItWas) {
  testing::write_file_bytes(output, {'o', 'l', 'd'});
  {
    auto file = stage(output);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->writer().write(content).ok());
  }
  EXPECT_EQ(testing::read_file_bytes(output), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin"}));
}

TEST_P(StagedOutputFileTest, WhileTheBytesArriveTheFolderShowsNoFileOrOneHiddenFile) {
  bool unnamed = GetParam() == StagedOutputFile::Staging::unnamed_where_possible && makes_unnamed_files(folder.path());
  auto file = stage(output);
  ASSERT_TRUE(file.ok()) << file.error().text;
  ASSERT_TRUE(file->writer().write(content).ok());
  ASSERT_TRUE(file->writer().flush().ok());
  EXPECT_EQ(testing::read_file_bytes(file->temporary_path()), content);
  std::vector<std::string> entries = folder.entries();
  if (unnamed) {
    EXPECT_TRUE(entries.empty());
  } else {
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0], ::testing::MatchesRegex("\\.tessavane-[0-9a-f]+\\.part"));
  }
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin"}));
  EXPECT_EQ(testing::read_file_bytes(output), content);
}

// A program ended by SIGKILL runs no code of its own: only a file without a name goes with it.
TEST(StagedOutputFileUnnamedTest, AKilledProcessLeavesNothingInTheFolder) {
  testing::ScratchFolder folder;
  if (!makes_unnamed_files(folder.path())) GTEST_SKIP() << "the file system makes no files without a name";
  const fs::path output = folder / "out.bin";
  for (bool replacing : {false, true}) {
    if (replacing) testing::write_file_bytes(output, {'o', 'l', 'd'});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      auto file = StagedOutputFile::create(output);
      if (!file) ::_exit(1);
      Bytes plaintext(100000, 'p');
      if (!file->writer().set_length(1 << 20).ok() || !file->writer().write(plaintext).ok() ||
          !file->writer().flush().ok()) {
        ::_exit(1);
      }
      char staged = 1;
      if (::write(ready[1], &staged, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char staged = 0;
    bool was_staged = ::read(ready[0], &staged, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(was_staged) << "replacing: " << replacing;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (replacing) {
      EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin"}));
      EXPECT_EQ(testing::read_file_bytes(output), (Bytes{'o', 'l', 'd'}));
    } else {
      EXPECT_TRUE(folder.entries().empty());
    }
  }
}

// The names made in the watched folder since last asked.
std::vector<std::string> names_created(int watch) {
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_CREATE) != 0 && event->len > 0) names.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

// A program killed between two steps of a commit leaves nothing or the whole file: a new file
// never shows under a hidden name. One that appeared at the path meanwhile is still replaced.
TEST(StagedOutputFileUnnamedTest, ANewFileIsLinkedInAtItsNameAndNoOther) {
  testing::ScratchFolder folder;
  if (!makes_unnamed_files(folder.path())) GTEST_SKIP() << "the file system makes no files without a name";
  const fs::path output = folder / "out.bin";
  const Bytes content{'n', 'e', 'w'};
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
  for (bool appeared : {false, true}) {
    fs::remove(output);
    auto file = StagedOutputFile::create(output);
    ASSERT_TRUE(file.ok()) << file.error().text;
    ASSERT_TRUE(file->writer().write(content).ok());
    if (appeared) testing::write_file_bytes(output, {'o', 'l', 'd'});
    names_created(watch);
    ASSERT_TRUE(file->commit().ok()) << "appeared: " << appeared;
    std::vector<std::string> names = names_created(watch);
    if (!appeared) {
      EXPECT_EQ(names, (std::vector<std::string>{"out.bin"}));
    }
    EXPECT_EQ(testing::read_file_bytes(output), content) << "appeared: " << appeared;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.bin"})) << "appeared: " << appeared;
  }
  ::close(watch);
}

// Root may replace any file, so the cases run in a child that is "nobody".
TEST_P(StagedOutputFileTest, AFileThatMayNotBeReplacedInAStickyFolderFailsAtOnceNamingIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kSomeoneElse = 4243;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t file_owner;
    bool replaced;
  } cases[] = {
      {"another's file in another's sticky folder", 0, 01777, kSomeoneElse, false},
      {"one's own file in another's sticky folder", 0, 01777, kNobody, true},
      {"another's file in one's own sticky folder", kNobody, 01777, kSomeoneElse, true},
      {"another's file in another's open folder", 0, 0777, kSomeoneElse, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path shared = folder / ("shared-" + std::to_string(n++));
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    fs::path target = shared / "shared.bin";
    testing::write_file_bytes(target, {'o', 'l', 'd'});
    ASSERT_EQ(::chown(target.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);

    auto text = testing::answer_as_nobody([&] {
      auto file = stage(target);
      return !file                                 ? "create: " + file.error().text
             : !file->writer().write(content).ok() ? std::string("write")
             : !file->commit().ok()               ? std::string("commit")
                                                  : std::string();
    });
    ASSERT_TRUE(text) << c.name;
    if (c.replaced) {
      EXPECT_EQ(*text, "") << c.name;
      EXPECT_EQ(testing::read_file_bytes(target), content) << c.name;
    } else {
      EXPECT_EQ(*text, "create: " + target.string() + ": " + io::io_error_text(EPERM)) << c.name;
      EXPECT_EQ(testing::read_file_bytes(target), (Bytes{'o', 'l', 'd'})) << c.name;
    }
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(shared)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, (std::vector<std::string>{"shared.bin"})) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Staging, StagedOutputFileTest,
                         ::testing::Values(StagedOutputFile::Staging::unnamed_where_possible,
                                           StagedOutputFile::Staging::named),
                         [](const auto& info) {
                           return info.param == StagedOutputFile::Staging::named ? "Named" : "UnnamedWherePossible";
                         });

}  // namespace
}  // namespace tessavane::download
