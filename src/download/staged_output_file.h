#pragma once
// An output file that appears at its path only when it is complete: the bytes go to a file without
// a name in the same folder, which is linked in at the path on commit, or, where a file is there to
// be replaced, gets a hidden name and is renamed over it, so that nothing is left behind however
// the program ends; where the file system has no files without a name, the file has its hidden name
// from the start. Until the commit the staged file lets in no one whom the file it replaces shuts
// out, and a new file no one but its owner. Dropped without a commit, the staged file goes and
// whatever was at the path stays as it was. A link at the path is followed to the file it names; a
// file replaced keeps its access rights, ACL and group where the user may give the new file that
// group and ACL, else keeps its owner's rights alone (its other hard links keep the old content).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "io/buffered_file_writer.h"
#include "support/result.h"

namespace tessavane::download {

class StagedOutputFile {
 public:
  // The named staging is what file systems without unnamed files get; it can be asked for, so that
  // it is tried where unnamed files work too.
  enum class Staging { unnamed_where_possible, named };

  // Fails at once, with the I/O text, for a path that could never be committed: empty, a folder,
  // in a missing or unwritable folder, a file that may not be written or replaced, a name that is
  // too long.
  static Result<StagedOutputFile> create(const std::filesystem::path& target,
                                         Staging staging = Staging::unnamed_where_possible);

  StagedOutputFile(StagedOutputFile&& other) noexcept;
  StagedOutputFile& operator=(StagedOutputFile&&) = delete;
  StagedOutputFile(const StagedOutputFile&) = delete;
  StagedOutputFile& operator=(const StagedOutputFile&) = delete;
  ~StagedOutputFile();

  io::BufferedFileWriter& writer() { return *writer_; }
  // A path that reaches the staged file until the commit: its hidden name, or for a file without
  // a name its descriptor's link under /proc.
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Writes out the buffer, closes the file and moves it to the target path.
  Status commit();

 private:
  StagedOutputFile(std::filesystem::path target, std::filesystem::path temporary, io::BufferedFileWriter writer,
                   int descriptor, bool unnamed);
  Status give_hidden_name();
  Status put_in_place();
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<io::BufferedFileWriter> writer_;
  int descriptor_ = -1;   // a second descriptor, kept to give the file its rights and link it in on commit
  bool unnamed_ = false;   // without a name in the folder yet
  std::optional<mode_t> new_file_mode_;  // for a new file, the rights it gets on commit
  bool settled_ = false;   // committed, or moved from
};

}  // namespace tessavane::download
