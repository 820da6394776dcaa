/*
 * Serves the page's file-system commands inside a configured access scope. handle_fs_plugin looks
 * the command name up in a static table of functions; each reads its arguments from a JSON object,
 * has path arguments judged by the FileAccessScope through target_arg or entry_arg, and then acts
 * on the judged path with link-refusing opens from io. Opened files and line readers are kept in
 * FsResources under numeric resource ids, which later write, ftruncate, read_text_file_lines_next
 * and close calls name. A successful result resolves the call, and an error's text rejects it.
 */
#include "shell/plugins/fs_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/io_error_text.h"
#include "io/link_free_paths.h"

namespace tessavane::shell {
namespace {

namespace fs = std::filesystem;

// One fs command: reads its arguments from `args`, does its work, returns the answer or an error.
using FsCommand = std::function<Result<Json>(const Json& args, const config::FileAccessScope&, FsResources&)>;

// The page's own path text is shown, e.g. "failed to open notes.txt: " followed by the system's
// text for the error number.
std::string os_error(const std::string& what, const std::string& path, int code) {
  return what + " " + path + ": " + io::io_error_text(code);
}

// A non-negative JSON integer up to `max`, however the JSON reader stored it.
std::optional<std::uint64_t> whole_number(const Json& v, std::uint64_t max) {
  // The JSON reader may hold a non-negative integer as unsigned or as signed, so both are
  // accepted; floats, negatives and values above max give none, e.g. 300 with max 255 fails.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    return n <= max ? std::optional(n) : std::nullopt;
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    auto n = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return n <= max ? std::optional(n) : std::nullopt;
  }
  return std::nullopt;
}

// A missing or non-string value fails with a message naming both the key and the command.
Result<std::string> text_arg(const Json& args, const char* key, const std::string& command) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return error(std::string("invalid args `") + key + "` for command `" + command + "`: expected a text");
  }
  return it->get<std::string>();
}

// A path argument that the scope allows: the page's text, for messages, and what the scope judged,
// which is what the command touches. Every open of it follows no link, so a folder swapped for a
// link after the check cannot lead the command out of the scope.
struct CheckedPath {
  // The page's text, used only in messages.
  std::string shown;
  // The path the scope judged; every system call acts on this one.
  fs::path real;
};

// What the scope judged of a path: `reached` gives the file it leads to, links followed (what
// opening it would reach); `entry` the entry it names, a link in last place itself (what testing,
// making, removing or renaming it acts on).
using ScopeJudgement = Result<fs::path> (config::FileAccessScope::*)(std::string_view) const;

// The judging member is called through the pointer-to-member; an error from reading the text or
// from the scope is passed on unchanged.
Result<CheckedPath> checked_arg(const Json& args, const char* key, const std::string& command,
                                const config::FileAccessScope& scope, ScopeJudgement judge) {
  auto path = text_arg(args, key, command);
  if (!path) return std::move(path).take_error();
  auto real = (scope.*judge)(*path);
  if (!real) return std::move(real).take_error();
  return CheckedPath{std::move(*path), std::move(*real)};
}

// For commands that open what the path leads to: reading, writing, copying, truncating.
Result<CheckedPath> target_arg(const Json& args, const char* key, const std::string& command,
                               const config::FileAccessScope& scope) {
  return checked_arg(args, key, command, scope, &config::FileAccessScope::reached);
}

// For commands that act on the named entry itself: exists, mkdir, rename, remove.
Result<CheckedPath> entry_arg(const Json& args, const char* key, const std::string& command,
                              const config::FileAccessScope& scope) {
  return checked_arg(args, key, command, scope, &config::FileAccessScope::entry);
}

// The system refused `what` on `path`. A link met on the way appeared after the scope's check,
// which refuses it as it would have then.
CommandError os_failure(const std::string& what, const CheckedPath& path, int code) {
  // For example, ELOOP on "a/b" reports "forbidden path: a/b"; every other code gets the system's
  // text.
  if (code == ELOOP) return error("forbidden path: " + path.shown);
  return error(os_error(what, path.shown, code));
}

Result<std::uint32_t> rid_arg(const Json& args, const std::string& command) {
  auto it = args.find("rid");
  // A missing, negative, fractional or too large rid fails, e.g. 4294967296 is refused.
  auto rid = it == args.end() ? std::nullopt : whole_number(*it, UINT32_MAX);
  if (!rid) return error("invalid args `rid` for command `" + command + "`: expected a resource id");
  return static_cast<std::uint32_t>(*rid);
}

// A single element outside 0..255 fails the whole array, with the same message as a missing array.
Result<std::vector<std::uint8_t>> bytes_arg(const Json& args, const std::string& command) {
  auto it = args.find("data");
  if (it == args.end() || !it->is_array()) {
    return error("invalid args `data` for command `" + command + "`: expected an array of bytes");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->size());
  for (const auto& b : *it) {
    auto byte = whole_number(b, 255);
    if (!byte) return error("invalid args `data` for command `" + command + "`: expected an array of bytes");
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

// The static empty object keeps the returned reference valid when there is no options object.
const Json& options_of(const Json& args) {
  static const Json kNone = Json::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : kNone;
}

// A non-boolean value falls back, e.g. {"append": "yes"} reads as false.
bool option(const Json& args, const char* key, bool fallback = false) {
  const Json& options = options_of(args);
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// write may take fewer bytes than asked, so the loop advances and retries; an interrupted call is
// simply repeated.
Status write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(os_error("failed to write", path, errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// The error number is read right after the failed open, before any other call can change it.
Result<io::OwnedFd> open_fd(const CheckedPath& path, int flags) {
  io::OwnedFd fd = io::open_without_links(path.real, flags, 0644);
  if (!fd) return os_failure("failed to open", path, errno);
  return fd;
}

// Empty options give O_WRONLY|O_TRUNC|O_CREAT; createNew adds O_EXCL, so an existing file then
// fails.
Result<Json> write_bytes(const CheckedPath& path, const std::vector<std::uint8_t>& data, const Json& args) {
  int flags = O_WRONLY;
  flags |= option(args, "append") ? O_APPEND : O_TRUNC;
  if (option(args, "create", true)) flags |= O_CREAT;
  if (option(args, "createNew")) flags |= O_CREAT | O_EXCL;
  auto fd = open_fd(path, flags);
  if (!fd) return std::move(fd).take_error();
  Status written = write_all(fd->get(), data.data(), data.size(), path.shown);
  // release hands the descriptor to close so OwnedFd will not close it again; close's result is
  // checked because a write error can surface only there.
  int rc = ::close(fd->release());
  // A write error is reported before a close error.
  if (!written) return std::move(written).take_error();
  if (rc != 0) return error(os_error("failed to write", path.shown, errno));
  return Json();
}

// Reads in 64 KiB chunks until read returns 0; an interrupted read is retried.
Result<std::string> read_all(const CheckedPath& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::move(fd).take_error();
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(os_error("failed to read", path.shown, errno));
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// The entries of an open folder, as the page's listing shows them: whether each is a folder or a
// file is told by where a link among them points, and that it is a link by the entry itself.
Result<Json> list_folder(io::OwnedFd folder, const CheckedPath& path) {
  // The number is kept because fdopendir takes ownership of it, and it still serves fstatat below.
  int fd = folder.get();
  DIR* listing = ::fdopendir(folder.release());
  if (!listing) {
    int code = errno;
    ::close(fd);
    return os_failure("failed to read directory", path, code);
  }
  Json entries = Json::array();
  // readdir returns null both at the end and on error; only a changed errno tells the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {}, reached {};
    // A dangling link is a link that reaches nothing, so it lists with isSymlink true and both
    // isDirectory and isFile false.
    bool is_link = ::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    bool reaches = ::fstatat(fd, name.c_str(), &reached, 0) == 0;
    entries.push_back({{"name", name},
                       {"isDirectory", reaches && S_ISDIR(reached.st_mode)},
                       {"isFile", reaches && S_ISREG(reached.st_mode)},
                       {"isSymlink", is_link}});
    // The fstatat calls may have set errno, which must not look like a readdir failure.
    errno = 0;
  }
  int code = errno;
  ::closedir(listing);
  if (code != 0) return os_failure("failed to read directory", path, code);
  return entries;
}

// Copies what is left to read in `in` to `out`; 0, or the error number of the failing call.
int copy_bytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// Copies the bytes and the permission bits of `from` into `to`, created or replaced.
Result<Json> copy_file(const CheckedPath& from, const CheckedPath& to) {
  // Errors are reported against the source path unless stated otherwise.
  auto failed = [&](int code) -> Result<Json> { return os_failure("failed to copy", from, code); };
  io::OwnedFd source = io::open_without_links(from.real, O_RDONLY);
  if (!source) return failed(errno);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return failed(errno);
  // A non-regular source, e.g. a folder, fails with EINVAL before the destination is touched.
  if (!S_ISREG(info.st_mode)) return failed(EINVAL);
  io::OwnedFd copy = io::open_without_links(to.real, O_WRONLY | O_CREAT, info.st_mode & 0777);
  // A link met at the destination is reported against the destination, as "forbidden path" with
  // its own name.
  if (!copy) return errno == ELOOP ? os_failure("failed to copy", to, ELOOP) : failed(errno);
  struct stat copy_info {};
  if (::fstat(copy.get(), &copy_info) != 0) return failed(errno);
  // Cutting the copy to zero length must not empty the source when both are one file.
  if (copy_info.st_dev == info.st_dev && copy_info.st_ino == info.st_ino) return failed(EEXIST);
  // The copy is emptied only after the identity check, which is why the open above has no O_TRUNC.
  if (::ftruncate(copy.get(), 0) != 0) return failed(errno);
  if (int code = copy_bytes(source.get(), copy.get()); code != 0) return failed(code);
  // The creation mode applies only to a new file and is reduced by the umask, so the source's bits
  // are set again explicitly.
  if (::fchmod(copy.get(), info.st_mode & 0777) != 0) return failed(errno);
  if (::close(copy.release()) != 0) return failed(errno);
  return Json();
}

Status make_folder(const CheckedPath& path, bool recursive) {
  if (recursive) {
    // The recursive maker's failure number is read from errno.
    if (io::make_folders_without_links(path.real) != 0) return os_failure("failed to create directory", path, errno);
    return {};
  }
  // The folder is opened from the judged path, and the new folder is made in it by its last name
  // only, with 0777 reduced by the umask.
  io::OwnedFd folder = io::open_folder_without_links(path.real);
  if (!folder || ::mkdirat(folder.get(), path.real.filename().string().c_str(), 0777) != 0) {
    return os_failure("failed to create directory", path, errno);
  }
  return {};
}

Status remove_entry(const CheckedPath& path, bool recursive) {
  io::OwnedFd folder = io::open_folder_without_links(path.real);
  if (!folder) return os_failure("failed to remove", path, errno);
  const std::string name = path.real.filename().string();
  if (recursive) {
    // A count of zero means nothing was there, so a missing path still fails, with ENOENT.
    long removed = io::remove_tree_at(folder.get(), name.c_str());
    if (removed < 0) return os_failure("failed to remove", path, errno);
    if (removed == 0) return os_failure("failed to remove", path, ENOENT);
    return {};
  }
  // A file, a link or an empty folder, as remove(3) takes them.
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0 &&
      (errno != EISDIR || ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) != 0)) {
    return os_failure("failed to remove", path, errno);
  }
  return {};
}

// The round trip through dump replaces invalid sequences with U+FFFD, then parses the quoted text
// back into a JSON string.
Json as_text(const std::string& bytes) {
  // Invalid UTF-8 is replaced rather than refused: a text read never fails on content.
  return Json::parse(Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// One function per command name; std::less<> lets find take the call's name as it is.
const std::map<std::string, FsCommand, std::less<>>& commands() {
  static const std::map<std::string, FsCommand, std::less<>> table{
      {"exists",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = entry_arg(a, "path", "exists", s);
         if (!path) return std::move(path).take_error();
         // With AT_SYMLINK_NOFOLLOW a dangling link counts as existing; a folder that cannot be
         // opened gives false, not an error.
         io::OwnedFd folder = io::open_folder_without_links(path->real);
         struct stat info {};
         return Json(folder && ::fstatat(folder.get(), path->real.filename().string().c_str(), &info,
                                         AT_SYMLINK_NOFOLLOW) == 0);
       }},
      {"mkdir",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = entry_arg(a, "path", "mkdir", s);
         if (!path) return std::move(path).take_error();
         if (auto made = make_folder(*path, option(a, "recursive")); !made) return std::move(made).take_error();
         return Json();
       }},
      {"read_dir",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "read_dir", s);
         if (!path) return std::move(path).take_error();
         // O_DIRECTORY makes a path naming a file fail here instead of being listed.
         io::OwnedFd folder = io::open_without_links(path->real, O_RDONLY | O_DIRECTORY);
         if (!folder) return os_failure("failed to read directory", *path, errno);
         return list_folder(std::move(folder), *path);
       }},
      {"read_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "read_file", s);
         if (!path) return std::move(path).take_error();
         auto data = read_all(*path);
         if (!data) return std::move(data).take_error();
         Json bytes = Json::array();
         // Each byte becomes one number, e.g. "AB" gives [65, 66].
         for (unsigned char c : *data) bytes.push_back(c);
         return bytes;
       }},
      {"read_text_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "read_text_file", s);
         if (!path) return std::move(path).take_error();
         auto data = read_all(*path);
         if (!data) return std::move(data).take_error();
         return as_text(*data);
       }},
      {"read_text_file_lines",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         auto path = target_arg(a, "path", "read_text_file_lines", s);
         if (!path) return std::move(path).take_error();
         auto fd = open_fd(*path, O_RDONLY);
         if (!fd) return std::move(fd).take_error();
         // The descriptor is released into the reader; the answer is the reader's resource id.
         auto reader = FsResources::LineReader::adopt(fd->release());
         if (!reader) return error(os_error("failed to open", path->shown, errno));
         return Json(r.add_reader(std::move(reader)));
       }},
      {"read_text_file_lines_next",
       [](const Json& a, const config::FileAccessScope&, FsResources& r) -> Result<Json> {
         auto rid = rid_arg(a, "read_text_file_lines_next");
         if (!rid) return std::move(rid).take_error();
         auto reader = r.reader(*rid);
         if (!reader) return error("resource id not found");
         auto line = reader->next_line();
         // At the end the reader is closed and null is answered, so that rid is no longer valid
         // afterwards.
         if (!line) {
           r.close(*rid);
           return Json();  // no more lines
         }
         // CRLF files give lines without the carriage return, e.g. "a\r" gives "a".
         if (!line->empty() && line->back() == '\r') line->pop_back();
         return as_text(*line);
       }},
      {"write_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "write_file", s);
         if (!path) return std::move(path).take_error();
         auto data = bytes_arg(a, "write_file");
         if (!data) return std::move(data).take_error();
         return write_bytes(*path, *data, a);
       }},
      {"write_text_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "write_text_file", s);
         if (!path) return std::move(path).take_error();
         auto text = text_arg(a, "data", "write_text_file");
         if (!text) return std::move(text).take_error();
         // The text's bytes are written as they are, with no newline added.
         return write_bytes(*path, std::vector<std::uint8_t>(text->begin(), text->end()), a);
       }},
      {"copy_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         // Both paths are targets, so links are followed on both sides as the scope judged.
         auto from = target_arg(a, "fromPath", "copy_file", s);
         if (!from) return std::move(from).take_error();
         auto to = target_arg(a, "toPath", "copy_file", s);
         if (!to) return std::move(to).take_error();
         return copy_file(*from, *to);
       }},
      {"rename",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto from = entry_arg(a, "oldPath", "rename", s);
         if (!from) return std::move(from).take_error();
         auto to = entry_arg(a, "newPath", "rename", s);
         if (!to) return std::move(to).take_error();
         // A link moved must still lead into the scope, or it could carry the scope's folders away.
         if (auto moved = s.moved(from->shown, to->shown); !moved) return std::move(moved).take_error();
         io::OwnedFd from_folder = io::open_folder_without_links(from->real);
         if (!from_folder) return os_failure("failed to rename", *from, errno);
         // Both containing folders are opened, and renameat works on the last names, so a link in
         // last place is moved itself.
         io::OwnedFd to_folder = io::open_folder_without_links(to->real);
         if (!to_folder) return os_failure("failed to rename", *to, errno);
         if (::renameat(from_folder.get(), from->real.filename().string().c_str(), to_folder.get(),
                        to->real.filename().string().c_str()) != 0) {
           // A system refusal is reported against the old path.
           return os_failure("failed to rename", *from, errno);
         }
         return Json();
       }},
      {"remove",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = entry_arg(a, "path", "remove", s);
         if (!path) return std::move(path).take_error();
         // recursive defaults to false.
         if (auto removed = remove_entry(*path, option(a, "recursive")); !removed) return std::move(removed).take_error();
         return Json();
       }},
      {"truncate",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = target_arg(a, "path", "truncate", s);
         if (!path) return std::move(path).take_error();
         // A missing len empties the file; INT64_MAX keeps the cast to off_t from going negative.
         auto len = whole_number(a.value("len", Json(0)), INT64_MAX);
         if (!len) return error("invalid args `len` for command `truncate`: expected a length");
         io::OwnedFd fd = io::open_without_links(path->real, O_WRONLY);
         if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(*len)) != 0) {
           return os_failure("failed to truncate", *path, errno);
         }
         return Json();
       }},
      {"create",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         auto path = target_arg(a, "path", "create", s);
         if (!path) return std::move(path).take_error();
         // Opened for reading and writing, created or emptied; the page's text is stored with the
         // id for later messages.
         auto fd = open_fd(*path, O_RDWR | O_CREAT | O_TRUNC);
         if (!fd) return std::move(fd).take_error();
         return Json(r.add_file(path->shown, fd->release()));
       }},
      {"open",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         // Empty options read only; append implies write and then reading defaults off, e.g.
         // {"append":true} gives O_WRONLY|O_APPEND, while {"read":true,"write":true} gives O_RDWR.
         auto path = target_arg(a, "path", "open", s);
         if (!path) return std::move(path).take_error();
         bool append = option(a, "append");
         bool write = option(a, "write") || append;
         bool read = option(a, "read", !write);
         int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
         if (append) flags |= O_APPEND;
         if (option(a, "truncate")) flags |= O_TRUNC;
         if (option(a, "create")) flags |= O_CREAT;
         if (option(a, "createNew")) flags |= O_CREAT | O_EXCL;
         auto fd = open_fd(*path, flags);
         if (!fd) return std::move(fd).take_error();
         return Json(r.add_file(path->shown, fd->release()));
       }},
      {"write",
       [](const Json& a, const config::FileAccessScope&, FsResources& r) -> Result<Json> {
         auto rid = rid_arg(a, "write");
         if (!rid) return std::move(rid).take_error();
         auto file = r.file(*rid);
         if (!file) return error("resource id not found");
         auto data = bytes_arg(a, "write");
         if (!data) return std::move(data).take_error();
         if (auto st = write_all(file->fd, data->data(), data->size(), file->path); !st) return std::move(st).take_error();
         // The answer is the number of bytes written, which on success is the whole array.
         return Json(data->size());
       }},
      {"ftruncate",
       [](const Json& a, const config::FileAccessScope&, FsResources& r) -> Result<Json> {
         auto rid = rid_arg(a, "ftruncate");
         if (!rid) return std::move(rid).take_error();
         auto file = r.file(*rid);
         if (!file) return error("resource id not found");
         // As in truncate: a missing len cuts the open file to zero length.
         auto len = whole_number(a.value("len", Json(0)), INT64_MAX);
         if (!len) return error("invalid args `len` for command `ftruncate`: expected a length");
         if (::ftruncate(file->fd, static_cast<off_t>(*len)) != 0) {
           return error(os_error("failed to truncate", file->path, errno));
         }
         return Json();
       }},
  };
  return table;
}

}  // namespace

// Unknown names return false for other plugins; a known one is always answered here, once.
bool handle_fs_plugin(const config::FileAccessScope& scope, FsResources& resources, CommandCall& call) {
  auto it = commands().find(call.name);
  if (it == commands().end()) return false;
  const Json* args = std::get_if<Json>(&call.args);
  static const Json kEmpty = Json::object();
  // Raw bytes or non-object JSON run the command with an empty object, so it fails on its first
  // missing argument.
  auto answer = it->second(args && args->is_object() ? *args : kEmpty, scope, resources);
  if (answer) call.responder->resolve(std::move(answer).value());
  else call.responder->reject(Json(answer.error().text));
  return true;
}

bool handle_resources_plugin(FsResources& resources, CommandCall& call) {
  if (call.name != "close") return false;
  const Json* args = std::get_if<Json>(&call.args);
  // Missing, malformed and non-object arguments all get the same rid message.
  auto rid = args && args->is_object() ? rid_arg(*args, "close") : Result<std::uint32_t>(error(""));
  if (!rid) {
    call.responder->reject(Json("invalid args `rid` for command `close`: expected a resource id"));
    return true;
  }
  // close reports false for an unknown id, which rejects.
  if (resources.close(*rid)) call.responder->resolve(Json());
  else call.responder->reject(Json("resource id not found"));
  return true;
}

}  // namespace tessavane::shell
