#include "download/staged_output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>

#include "io/io_error_text.h"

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
// part of a second at the end of every large download.
Result<io::BufferedFileWriter> reserve_temporary(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  std::string name = target.filename().string();
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path candidate = folder / ("." + name + "." + random_suffix() + ".part");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return io::BufferedFileWriter::adopt(fd, std::move(candidate));
    if (errno != EEXIST || attempt == 8) return error(io::io_error_text(errno));
  }
}

// The file that the bytes are meant for: a link at the chosen path is followed, so that the link
// stays and its target gets the new content, as writing through the path would do.
std::filesystem::path final_target(const std::filesystem::path& chosen) {
  std::error_code failed;
  if (!std::filesystem::is_symlink(chosen, failed)) return chosen;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(chosen, failed);
  return failed ? chosen : resolved;
}

}  // namespace

Result<StagedOutputFile> StagedOutputFile::create(const std::filesystem::path& chosen) {
  std::filesystem::path target = final_target(chosen);
  std::error_code ignored;
  if (std::filesystem::is_directory(target, ignored)) return error(io::io_error_text(EISDIR));
  // A file that may not be written to is not replaced either.
  if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
    return error(io::io_error_text(errno));
  }
  auto writer = reserve_temporary(target);
  if (!writer) return std::move(writer).take_error();
  std::filesystem::path temporary = writer->path();
  return StagedOutputFile(target, std::move(temporary), std::move(*writer));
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
