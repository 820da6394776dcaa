#pragma once
// An output file behind an 8192-byte write buffer. Small writes collect in the buffer; a write that
// does not fit first writes the buffer out, then goes straight to the file when it is 8192 bytes
// or more. A writer that failed once stays failed: every later write, flush and close answers the
// first failure's text, so that no later success is reported for bytes that never reached the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "support/result.h"

namespace tessavane::io {

class BufferedFileWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Creates the file (or cuts it to zero length) for writing.
  static Result<BufferedFileWriter> create(const std::filesystem::path& path);
  // Takes over `fd`, a file at `path` opened for writing by the caller.
  static BufferedFileWriter adopt(int fd, std::filesystem::path path);

  BufferedFileWriter(BufferedFileWriter&& other) noexcept;
  BufferedFileWriter& operator=(BufferedFileWriter&& other) noexcept;
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
  // Closes without reporting: prefer close() wherever the outcome matters.
  ~BufferedFileWriter();

  Status write(std::span<const std::uint8_t> bytes);
  // Writes the buffered bytes to the file.
  Status flush();
  // Sets the file's length (used to pre-size an output file).
  Status set_length(std::uint64_t length);
  // Writes out the buffer and closes the file; reports the first failure of either.
  Status close();
  // The first failure so far, if any.
  Status status() const;

  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  BufferedFileWriter(int fd, std::filesystem::path path);
  Status write_all(const std::uint8_t* data, std::size_t size, const char* zero_write_text);
  void close_quietly();
  Status fail(std::string text);

  int fd_ = -1;
  std::filesystem::path path_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t buffered_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace tessavane::io
