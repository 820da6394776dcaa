#include "download/staged_output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include "download/replaced_file_rights.h"
#include "io/io_error_text.h"
#include "io/resolved_path.h"

namespace tessavane::download {
namespace {

namespace fs = std::filesystem;

std::string random_suffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 16; ++i) suffix.push_back(kHex[random() & 0x0F]);
  return suffix;
}

// A name next to the target that hides from listings and does not grow with the target's name,
// so a target name at the file system's limit still works.
fs::path hidden_name(const fs::path& folder) { return folder / (".tessavane-" + random_suffix() + ".part"); }

struct OpenedFile {
  int fd = -1;
  fs::path path;
};

// A file without a name in `folder`: it goes with its last descriptor, however the program ends.
// Where the file system has no such files, the answer is empty.
std::optional<Result<OpenedFile>> open_unnamed(const fs::path& folder, mode_t mode) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    return error(io::io_error_text(errno));
  }
  return OpenedFile{fd, {}};
}

// A file under a hidden name that no other file has, created exclusively. Opening it once more with
// truncation would make ext4 write the whole file out when it is closed (its guard for files
// rewritten in place): a pause of a large part of a second at the end of every large download.
Result<OpenedFile> open_hidden(const fs::path& folder, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = hidden_name(folder);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return OpenedFile{fd, std::move(candidate)};
    if (errno != EEXIST || attempt == 8) return error(io::io_error_text(errno));
  }
}

// Links the file without a name behind `fd` in at `name`. Without /proc, only a holder of
// CAP_DAC_READ_SEARCH may link a descriptor directly.
bool linked(int fd, const fs::path& name) {
  std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Whether this process may act on files it does not own, as root usually may.
bool holds_fowner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// In a folder with the sticky bit only the file's owner, the folder's owner or a holder of
// CAP_FOWNER may rename over the file. A folder that cannot be looked at fails the checks after.
bool may_replace(const fs::path& folder, const struct stat& file) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_ISVTX) == 0) return true;
  uid_t user = ::geteuid();
  return file.st_uid == user || info.st_uid == user || holds_fowner();
}

// Everything that would make the rename at the end fail, found before anything is fetched.
Status check_target(const fs::path& target, std::optional<ReplacedFileRights>& replaced) {
  if (target.filename().empty()) return error(io::io_error_text(EISDIR));
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return error(io::io_error_text(EISDIR));
    // A file that may not be written to is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) return error(io::io_error_text(errno));
    if (!may_replace(target.parent_path(), info)) return error(target.string() + ": " + io::io_error_text(EPERM));
    replaced = ReplacedFileRights::of(target, info);
  } else if (errno != ENOENT) {
    return error(io::io_error_text(errno));
  }
  long name_max = ::pathconf(target.parent_path().c_str(), _PC_NAME_MAX);
  if (name_max < 0) return error(io::io_error_text(errno));
  if (target.filename().native().size() > static_cast<std::size_t>(name_max)) {
    return error(io::io_error_text(ENAMETOOLONG));
  }
  return {};
}

}  // namespace

// Someone who opens the staged file keeps reading through that descriptor whatever rights it gets
// later, so it starts readable by its owner alone (a default ACL of the folder is masked by the
// create mode). A replacement gets the target's group and rights before any byte arrives, so its
// bytes are never more widely readable than the target's; a new file gets the rights of a file
// made at once only on commit, since the download may still fail (where those cannot be told, it
// keeps its owner's).
Result<StagedOutputFile> StagedOutputFile::create(const fs::path& chosen, Staging staging) {
  if (chosen.empty()) return error(io::io_error_text(ENOENT));
  // A link at the chosen path, dangling or not, is followed: the link stays and its target gets
  // the new content, as writing through the path would do.
  auto target = io::resolved_path(chosen);
  if (!target) return std::move(target).take_error();
  std::optional<ReplacedFileRights> replaced;
  if (auto usable = check_target(*target, replaced); !usable) return std::move(usable).take_error();

  fs::path folder = target->parent_path();
  constexpr mode_t kOwnerOnly = 0600;
  std::optional<Result<OpenedFile>> opened;
  if (staging == Staging::unnamed_where_possible) opened = open_unnamed(folder, kOwnerOnly);
  bool unnamed = opened.has_value();
  if (!opened) opened = open_hidden(folder, kOwnerOnly);
  if (!*opened) return std::move(*opened).take_error();
  int fd = (*opened)->fd;
  int second = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int os_error = errno;
  fs::path temporary = unnamed ? fs::path("/proc/self/fd/" + std::to_string(second)) : (*opened)->path;
  StagedOutputFile file(std::move(*target), temporary, io::BufferedFileWriter::adopt(fd, temporary), second,
                        unnamed);
  if (second < 0) return error(io::io_error_text(os_error));
  if (replaced) {
    if (auto taken = replaced->give_to(fd); !taken) return std::move(taken).take_error();
  } else {
    file.new_file_mode_ = new_file_mode(folder);
  }
  return file;
}

StagedOutputFile::StagedOutputFile(fs::path target, fs::path temporary, io::BufferedFileWriter writer, int descriptor,
                                   bool unnamed)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      writer_(std::move(writer)),
      descriptor_(descriptor),
      unnamed_(unnamed) {}

StagedOutputFile::StagedOutputFile(StagedOutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      writer_(std::move(other.writer_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      unnamed_(other.unnamed_),
      new_file_mode_(other.new_file_mode_),
      settled_(std::exchange(other.settled_, true)) {}

StagedOutputFile::~StagedOutputFile() { discard(); }

void StagedOutputFile::discard() {
  if (settled_) return;
  settled_ = true;
  writer_.reset();
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  if (!unnamed_) ::unlink(temporary_.c_str());
}

Status StagedOutputFile::give_hidden_name() {
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = hidden_name(target_.parent_path());
    if (linked(descriptor_, candidate)) {
      temporary_ = std::move(candidate);
      unnamed_ = false;
      return {};
    }
    if (errno != EEXIST || attempt == 8) return error(io::io_error_text(errno));
  }
}

// A file without a name is linked in at the target's name where none is there, so that a program
// killed at any moment leaves nothing or the whole file. A link cannot take the place of a file: so
// where one is there (or has appeared since the staging began) the file gets a hidden name first,
// and the rename replaces the target in one step, as it does for a file named from the start.
Status StagedOutputFile::put_in_place() {
  if (unnamed_) {
    if (linked(descriptor_, target_)) return {};
    if (errno != EEXIST) return error(io::io_error_text(errno));
    if (auto named = give_hidden_name(); !named) return named;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return error(io::io_error_text(errno));
  return {};
}

Status StagedOutputFile::commit() {
  Status done = writer_->close();
  if (done && new_file_mode_ && ::fchmod(descriptor_, *new_file_mode_) != 0) done = error(io::io_error_text(errno));
  if (done) done = put_in_place();
  if (!done) {
    discard();
    return done;
  }
  settled_ = true;
  ::close(std::exchange(descriptor_, -1));
  return {};
}

}  // namespace tessavane::download
