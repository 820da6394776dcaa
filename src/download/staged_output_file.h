#pragma once
// An output file that appears at its path only when it is complete: the bytes go to a temporary
// file in the same folder, which is renamed over the path on commit. Dropped without a commit, the
// temporary file is removed and whatever was at the path stays as it was. A link at the path is
// followed to the file it names; a file replaced keeps its access rights, ACL and group where the
// user may give the new file that group and ACL, else keeps its owner's rights alone (its other
// hard links keep the old content).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "io/buffered_file_writer.h"
#include "support/result.h"

namespace tessavane::download {

class StagedOutputFile {
 public:
  // Fails at once, with the I/O text, for a path that could never be committed: empty, a folder,
  // in a missing or unwritable folder, a file that may not be written, a name that is too long.
  static Result<StagedOutputFile> create(const std::filesystem::path& target);

  StagedOutputFile(StagedOutputFile&& other) noexcept;
  StagedOutputFile& operator=(StagedOutputFile&&) = delete;
  StagedOutputFile(const StagedOutputFile&) = delete;
  StagedOutputFile& operator=(const StagedOutputFile&) = delete;
  ~StagedOutputFile();

  io::BufferedFileWriter& writer() { return *writer_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Writes out the buffer, closes the file and moves it to the target path.
  Status commit();

 private:
  StagedOutputFile(std::filesystem::path target, std::filesystem::path temporary, io::BufferedFileWriter writer);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<io::BufferedFileWriter> writer_;
  bool settled_ = false;  // committed, or moved from
};

}  // namespace tessavane::download
