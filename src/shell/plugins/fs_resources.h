#pragma once
// Files the page opened through the file-system plugin, by resource id, until it closes them.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessavane::shell {

class FsResources {
 public:
  struct OpenFile {
    std::string path;
    int fd = -1;
    ~OpenFile();
  };
  // Lines of a file opened by the plugin, read from its descriptor (never opened by name again).
  class LineReader {
   public:
    // Takes over `fd`; null, with errno set, when no stream can be made of it (`fd` is closed).
    static std::unique_ptr<LineReader> adopt(int fd);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its "\n"; none at the end of the file or on a read failure.
    std::optional<std::string> next_line();

   private:
    explicit LineReader(std::FILE* in) : in_(in) {}
    std::FILE* in_;
  };

  std::uint32_t add_file(std::string path, int fd);
  std::uint32_t add_reader(std::unique_ptr<LineReader> reader);
  std::shared_ptr<OpenFile> file(std::uint32_t rid) const;
  std::shared_ptr<LineReader> reader(std::uint32_t rid) const;
  // Closes the resource; false when no resource has the id.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<OpenFile>> files_;
  std::map<std::uint32_t, std::shared_ptr<LineReader>> readers_;
};

}  // namespace tessavane::shell
