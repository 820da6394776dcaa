/*
 * Keeps the plugin's open descriptors and line readers in two maps under one mutex, handing out
 * ids from one counter shared by both, so an id names at most one resource. Lookups hand back
 * shared pointers, so a resource closed while a command still holds it stays open until that
 * holder lets go; the destructors do the actual closing.
 */
#include "shell/plugins/fs_resources.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tessavane::shell {

std::unique_ptr<FsResources::LineReader> FsResources::LineReader::adopt(int fd) {
  std::FILE* in = ::fdopen(fd, "rb");
  if (!in) {
    // The close below may overwrite errno, so fdopen's failure code is saved and restored for the
    // caller.
    int code = errno;
    ::close(fd);
    errno = code;
    return nullptr;
  }
  return std::unique_ptr<LineReader>(new LineReader(in));
}

FsResources::LineReader::~LineReader() { std::fclose(in_); }

std::optional<std::string> FsResources::LineReader::next_line() {
  // A null buffer with zero capacity lets getline allocate one of the right size; it is freed
  // below whether or not a line was read.
  char* data = nullptr;
  std::size_t capacity = 0;
  ssize_t length = ::getline(&data, &capacity, in_);
  std::optional<std::string> line;
  if (length >= 0) {
    line.emplace(data, static_cast<std::size_t>(length));
    // Only one trailing "\n" is removed, so a last line without one is kept whole and a "\r"
    // before it stays.
    if (!line->empty() && line->back() == '\n') line->pop_back();
  }
  std::free(data);
  return line;
}

FsResources::OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

std::uint32_t FsResources::add_file(std::string path, int fd) {
  auto file = std::make_shared<OpenFile>();
  file->path = std::move(path);
  file->fd = fd;
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and are never reused while the counter runs, for files and readers alike.
  std::uint32_t rid = next_rid_++;
  files_.emplace(rid, std::move(file));
  return rid;
}

std::uint32_t FsResources::add_reader(std::unique_ptr<LineReader> reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t rid = next_rid_++;
  readers_.emplace(rid, std::shared_ptr<LineReader>(std::move(reader)));
  return rid;
}

std::shared_ptr<FsResources::OpenFile> FsResources::file(std::uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(rid);
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<FsResources::LineReader> FsResources::reader(std::uint32_t rid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = readers_.find(rid);
  return it == readers_.end() ? nullptr : it->second;
}

bool FsResources::close(std::uint32_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Using + rather than || makes both erase calls run; since an id lives in only one map, at most
  // one of them removes anything.
  return files_.erase(rid) + readers_.erase(rid) > 0;
}

}  // namespace tessavane::shell
