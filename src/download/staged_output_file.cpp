#include "download/staged_output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "download/replaced_file_rights.h"
#include "io/io_error_text.h"
#include "io/resolved_path.h"

namespace tessavane::download {
namespace {

std::string random_suffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 16; ++i) suffix.push_back(kHex[random() & 0x0F]);
  return suffix;
}

// A hidden name next to the target that no other file has: the file is created here, exclusively,
// and stays open for the writer. Opening it once more with truncation would make ext4 write the
// whole file out when it is closed (its guard for files rewritten in place): a pause of a large
// part of a second at the end of every large download. The name does not grow with the target's,
// so a target name at the file system's limit still works. A replacement starts readable by its
// owner alone and gets its group and rights before any byte arrives, so its bytes are never more
// widely readable than the target's.
Result<io::BufferedFileWriter> reserve_temporary(const std::filesystem::path& target,
                                                 const std::optional<ReplacedFileRights>& replaced) {
  std::filesystem::path folder = target.parent_path();
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path candidate = folder / (".tessavane-" + random_suffix() + ".part");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaced ? 0600 : 0666);
    if (fd >= 0) {
      // The create mode passes through the umask; an existing target's bits are taken as they are.
      if (replaced) {
        if (auto taken = replaced->give_to(fd); !taken) {
          ::close(fd);
          ::unlink(candidate.c_str());
          return std::move(taken).take_error();
        }
      }
      return io::BufferedFileWriter::adopt(fd, std::move(candidate));
    }
    if (errno != EEXIST || attempt == 8) return error(io::io_error_text(errno));
  }
}

// Everything that would make the rename at the end fail, found before anything is fetched.
Status check_target(const std::filesystem::path& target, std::optional<ReplacedFileRights>& replaced) {
  if (target.filename().empty()) return error(io::io_error_text(EISDIR));
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return error(io::io_error_text(EISDIR));
    // A file that may not be written to is not replaced either.
    if (::access(target.c_str(), W_OK) != 0) return error(io::io_error_text(errno));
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

Result<StagedOutputFile> StagedOutputFile::create(const std::filesystem::path& chosen) {
  if (chosen.empty()) return error(io::io_error_text(ENOENT));
  // A link at the chosen path, dangling or not, is followed: the link stays and its target gets
  // the new content, as writing through the path would do.
  auto target = io::resolved_path(chosen);
  if (!target) return std::move(target).take_error();
  std::optional<ReplacedFileRights> replaced;
  if (auto usable = check_target(*target, replaced); !usable) return std::move(usable).take_error();
  auto writer = reserve_temporary(*target, replaced);
  if (!writer) return std::move(writer).take_error();
  std::filesystem::path temporary = writer->path();
  return StagedOutputFile(std::move(*target), std::move(temporary), std::move(*writer));
}

StagedOutputFile::StagedOutputFile(std::filesystem::path target, std::filesystem::path temporary,
                                   io::BufferedFileWriter writer)
    : target_(std::move(target)), temporary_(std::move(temporary)), writer_(std::move(writer)) {}

StagedOutputFile::StagedOutputFile(StagedOutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      writer_(std::move(other.writer_)),
      settled_(std::exchange(other.settled_, true)) {}

StagedOutputFile::~StagedOutputFile() { discard(); }

void StagedOutputFile::discard() {
  if (settled_) return;
  settled_ = true;
  writer_.reset();
  ::unlink(temporary_.c_str());
}

Status StagedOutputFile::commit() {
  if (auto closed = writer_->close(); !closed) {
    discard();
    return closed;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    int os_error = errno;
    discard();
    return error(io::io_error_text(os_error));
  }
  settled_ = true;
  return {};
}

}  // namespace tessavane::download
