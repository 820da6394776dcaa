/*
 * Puts a byte buffer in front of a POSIX descriptor. write() copies small data into the heap
 * buffer, and write_all() loops over ::write until every byte has landed. flush() and close()
 * empty the buffer through write_all() too. Every system failure passes through fail(), which
 * stores its text in failure_. Each public operation checks failure_ first, so the first error
 * stays the answer from then on.
 */
#include "io/buffered_file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "io/io_error_text.h"

namespace tessavane::io {

Result<BufferedFileWriter> BufferedFileWriter::create(const std::filesystem::path& path) {
  // O_TRUNC empties an existing file, and the 0644 mode is further narrowed by the umask.
  // O_CLOEXEC keeps the descriptor out of programs this process executes.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error(io_error_text(errno));
  return BufferedFileWriter(fd, path);
}

BufferedFileWriter BufferedFileWriter::adopt(int fd, std::filesystem::path path) {
  return BufferedFileWriter(fd, std::move(path));
}

BufferedFileWriter::BufferedFileWriter(int fd, std::filesystem::path path)
    : fd_(fd), path_(std::move(path)), buffer_(std::make_unique<std::uint8_t[]>(kBufferSize)) {}

BufferedFileWriter::BufferedFileWriter(BufferedFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      failure_(std::move(other.failure_)) {}

BufferedFileWriter& BufferedFileWriter::operator=(BufferedFileWriter&& other) noexcept {
  if (this != &other) {
    close_quietly();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
    buffered_ = std::exchange(other.buffered_, 0);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

BufferedFileWriter::~BufferedFileWriter() { close_quietly(); }

void BufferedFileWriter::close_quietly() {
  if (fd_ < 0) return;
  (void)close();
}

// Keeps a copy of the text as the lasting failure that status() and every later call report.
Status BufferedFileWriter::fail(std::string text) {
  failure_ = text;
  return error(std::move(text));
}

Status BufferedFileWriter::status() const {
  if (failure_) return error(*failure_);
  return {};
}

Status BufferedFileWriter::write_all(const std::uint8_t* data, std::size_t size, const char* zero_write_text) {
  while (size > 0) {
    // ::write may take fewer bytes than asked. The loop moves past what was taken and retries the
    // rest, and an interruption (EINTR) is simply retried.
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    // A zero-byte write with bytes still left would repeat forever, so it counts as a failure with
    // the caller's text.
    if (n == 0) return fail(zero_write_text);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status BufferedFileWriter::flush() {
  if (failure_) return status();
  if (buffered_ == 0) return {};
  // On failure buffered_ keeps its value, but failure_ is set by then, so those bytes are never
  // written a second time.
  if (auto written = write_all(buffer_.get(), buffered_, "failed to write the buffered data"); !written) return written;
  buffered_ = 0;
  return {};
}

Status BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (failure_) return status();
  if (bytes.empty()) return {};
  // The data fits the free space. For example, 8000 buffered bytes plus 192 new ones fill the
  // buffer exactly, with no system call.
  if (bytes.size() <= kBufferSize - buffered_) {
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return {};
  }
  // Otherwise the buffer goes out first, so the bytes keep their order. With 8000 buffered and 500
  // new, the 8000 are written and the 500 start a fresh buffer; 9000 new bytes would instead go
  // straight to the file.
  if (auto status = flush(); !status) return status;
  if (bytes.size() >= kBufferSize) return write_all(bytes.data(), bytes.size(), "failed to write whole buffer");
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  buffered_ = bytes.size();
  return {};
}

Status BufferedFileWriter::set_length(std::uint64_t length) {
  if (failure_) return status();
  // Acts on the file only. Buffered bytes are not written first; they land later at the
  // descriptor's offset.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(io_error_text(errno));
  return {};
}

Status BufferedFileWriter::close() {
  if (fd_ < 0) return status();
  Status flushed = flush();
  // fd_ becomes -1 before ::close. A second close() or the destructor therefore never closes the
  // number again, even when ::close fails.
  int fd = std::exchange(fd_, -1);
  // A flush failure outranks a close failure. The close error is recorded only when the flush went
  // through.
  if (::close(fd) != 0 && flushed.ok()) return fail(io_error_text(errno));
  return flushed;
}

}  // namespace tessavane::io
