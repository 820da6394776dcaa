#include "shell/plugins/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "io/io_error_text.h"

namespace tessavane::shell {
namespace {

namespace fs = std::filesystem;

// One fs command: reads its arguments from `args`, does its work, returns the answer or an error.
using FsCommand = std::function<Result<Json>(const Json& args, const config::FileAccessScope&, FsResources&)>;

std::string os_error(const std::string& what, const std::string& path, int code) {
  return what + " " + path + ": " + io::io_error_text(code);
}

std::string os_error(const std::string& what, const std::string& path, const std::error_code& ec) {
  return os_error(what, path, ec.value());
}

// A non-negative JSON integer up to `max`, however the JSON reader stored it.
std::optional<std::uint64_t> whole_number(const Json& v, std::uint64_t max) {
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

Result<std::string> text_arg(const Json& args, const char* key, const std::string& command) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    return error(std::string("invalid args `") + key + "` for command `" + command + "`: expected a text");
  }
  return it->get<std::string>();
}

// A path argument that the scope allows.
Result<std::string> path_arg(const Json& args, const char* key, const std::string& command,
                             const config::FileAccessScope& scope) {
  auto path = text_arg(args, key, command);
  if (!path) return path;
  if (auto allowed = scope.check(*path); !allowed) return std::move(allowed).take_error();
  return path;
}

Result<std::uint32_t> rid_arg(const Json& args, const std::string& command) {
  auto it = args.find("rid");
  auto rid = it == args.end() ? std::nullopt : whole_number(*it, UINT32_MAX);
  if (!rid) return error("invalid args `rid` for command `" + command + "`: expected a resource id");
  return static_cast<std::uint32_t>(*rid);
}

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

const Json& options_of(const Json& args) {
  static const Json kNone = Json::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : kNone;
}

bool option(const Json& args, const char* key, bool fallback = false) {
  const Json& options = options_of(args);
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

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

Result<int> open_fd(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return error(os_error("failed to open", path, errno));
  return fd;
}

Result<Json> write_bytes(const std::string& path, const std::vector<std::uint8_t>& data, const Json& args) {
  int flags = O_WRONLY;
  flags |= option(args, "append") ? O_APPEND : O_TRUNC;
  if (option(args, "create", true)) flags |= O_CREAT;
  if (option(args, "createNew")) flags |= O_CREAT | O_EXCL;
  auto fd = open_fd(path, flags);
  if (!fd) return std::move(fd).take_error();
  Status written = write_all(*fd, data.data(), data.size(), path);
  int rc = ::close(*fd);
  if (!written) return std::move(written).take_error();
  if (rc != 0) return error(os_error("failed to write", path, errno));
  return Json();
}

Result<std::string> read_all(const std::string& path) {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return std::move(fd).take_error();
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(*fd);
      return error(os_error("failed to read", path, code));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(*fd);
  return data;
}

Json as_text(const std::string& bytes) {
  // Invalid UTF-8 is replaced rather than refused: a text read never fails on content.
  return Json::parse(Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace));
}

const std::map<std::string, FsCommand, std::less<>>& commands() {
  static const std::map<std::string, FsCommand, std::less<>> table{
      {"exists",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "exists", s);
         if (!path) return std::move(path).take_error();
         std::error_code ec;
         return Json(fs::exists(fs::symlink_status(*path, ec)));
       }},
      {"mkdir",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "mkdir", s);
         if (!path) return std::move(path).take_error();
         std::error_code ec;
         if (option(a, "recursive")) {
           fs::create_directories(*path, ec);
         } else if (!fs::create_directory(*path, ec) && !ec) {
           ec = std::make_error_code(std::errc::file_exists);
         }
         if (ec) return error(os_error("failed to create directory", *path, ec));
         return Json();
       }},
      {"read_dir",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "read_dir", s);
         if (!path) return std::move(path).take_error();
         std::error_code ec;
         Json entries = Json::array();
         for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
           std::error_code kind;
           entries.push_back({{"name", it->path().filename().string()},
                              {"isDirectory", it->is_directory(kind)},
                              {"isFile", it->is_regular_file(kind)},
                              {"isSymlink", it->is_symlink(kind)}});
         }
         if (ec) return error(os_error("failed to read directory", *path, ec));
         return entries;
       }},
      {"read_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "read_file", s);
         if (!path) return std::move(path).take_error();
         auto data = read_all(*path);
         if (!data) return std::move(data).take_error();
         Json bytes = Json::array();
         for (unsigned char c : *data) bytes.push_back(c);
         return bytes;
       }},
      {"read_text_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "read_text_file", s);
         if (!path) return std::move(path).take_error();
         auto data = read_all(*path);
         if (!data) return std::move(data).take_error();
         return as_text(*data);
       }},
      {"read_text_file_lines",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         auto path = path_arg(a, "path", "read_text_file_lines", s);
         if (!path) return std::move(path).take_error();
         auto reader = std::make_unique<FsResources::LineReader>();
         reader->in.open(*path, std::ios::binary);
         if (!reader->in) return error(os_error("failed to open", *path, errno ? errno : ENOENT));
         return Json(r.add_reader(std::move(reader)));
       }},
      {"read_text_file_lines_next",
       [](const Json& a, const config::FileAccessScope&, FsResources& r) -> Result<Json> {
         auto rid = rid_arg(a, "read_text_file_lines_next");
         if (!rid) return std::move(rid).take_error();
         auto reader = r.reader(*rid);
         if (!reader) return error("resource id not found");
         std::string line;
         if (!std::getline(reader->in, line)) {
           r.close(*rid);
           return Json();  // no more lines
         }
         if (!line.empty() && line.back() == '\r') line.pop_back();
         return as_text(line);
       }},
      {"write_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "write_file", s);
         if (!path) return std::move(path).take_error();
         auto data = bytes_arg(a, "write_file");
         if (!data) return std::move(data).take_error();
         return write_bytes(*path, *data, a);
       }},
      {"write_text_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "write_text_file", s);
         if (!path) return std::move(path).take_error();
         auto text = text_arg(a, "data", "write_text_file");
         if (!text) return std::move(text).take_error();
         return write_bytes(*path, std::vector<std::uint8_t>(text->begin(), text->end()), a);
       }},
      {"copy_file",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto from = path_arg(a, "fromPath", "copy_file", s);
         if (!from) return std::move(from).take_error();
         auto to = path_arg(a, "toPath", "copy_file", s);
         if (!to) return std::move(to).take_error();
         std::error_code ec;
         fs::copy_file(*from, *to, fs::copy_options::overwrite_existing, ec);
         if (ec) return error(os_error("failed to copy", *from, ec));
         return Json();
       }},
      {"rename",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto from = path_arg(a, "oldPath", "rename", s);
         if (!from) return std::move(from).take_error();
         auto to = path_arg(a, "newPath", "rename", s);
         if (!to) return std::move(to).take_error();
         std::error_code ec;
         fs::rename(*from, *to, ec);
         if (ec) return error(os_error("failed to rename", *from, ec));
         return Json();
       }},
      {"remove",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "remove", s);
         if (!path) return std::move(path).take_error();
         std::error_code ec;
         bool removed = option(a, "recursive") ? fs::remove_all(*path, ec) > 0 : fs::remove(*path, ec);
         if (!ec && !removed) ec = std::make_error_code(std::errc::no_such_file_or_directory);
         if (ec) return error(os_error("failed to remove", *path, ec));
         return Json();
       }},
      {"truncate",
       [](const Json& a, const config::FileAccessScope& s, FsResources&) -> Result<Json> {
         auto path = path_arg(a, "path", "truncate", s);
         if (!path) return std::move(path).take_error();
         auto len = whole_number(a.value("len", Json(0)), INT64_MAX);
         if (!len) return error("invalid args `len` for command `truncate`: expected a length");
         if (::truncate(path->c_str(), static_cast<off_t>(*len)) != 0) {
           return error(os_error("failed to truncate", *path, errno));
         }
         return Json();
       }},
      {"create",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         auto path = path_arg(a, "path", "create", s);
         if (!path) return std::move(path).take_error();
         auto fd = open_fd(*path, O_RDWR | O_CREAT | O_TRUNC);
         if (!fd) return std::move(fd).take_error();
         return Json(r.add_file(*path, *fd));
       }},
      {"open",
       [](const Json& a, const config::FileAccessScope& s, FsResources& r) -> Result<Json> {
         auto path = path_arg(a, "path", "open", s);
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
         return Json(r.add_file(*path, *fd));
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
         return Json(data->size());
       }},
      {"ftruncate",
       [](const Json& a, const config::FileAccessScope&, FsResources& r) -> Result<Json> {
         auto rid = rid_arg(a, "ftruncate");
         if (!rid) return std::move(rid).take_error();
         auto file = r.file(*rid);
         if (!file) return error("resource id not found");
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

bool handle_fs_plugin(const config::FileAccessScope& scope, FsResources& resources, CommandCall& call) {
  auto it = commands().find(call.name);
  if (it == commands().end()) return false;
  const Json* args = std::get_if<Json>(&call.args);
  static const Json kEmpty = Json::object();
  auto answer = it->second(args && args->is_object() ? *args : kEmpty, scope, resources);
  if (answer) call.responder->resolve(std::move(answer).value());
  else call.responder->reject(Json(answer.error().text));
  return true;
}

bool handle_resources_plugin(FsResources& resources, CommandCall& call) {
  if (call.name != "close") return false;
  const Json* args = std::get_if<Json>(&call.args);
  auto rid = args && args->is_object() ? rid_arg(*args, "close") : Result<std::uint32_t>(error(""));
  if (!rid) {
    call.responder->reject(Json("invalid args `rid` for command `close`: expected a resource id"));
    return true;
  }
  if (resources.close(*rid)) call.responder->resolve(Json());
  else call.responder->reject(Json("resource id not found"));
  return true;
}

}  // namespace tessavane::shell
