/*
 * Maps each command name to a lambda that reads its arguments from the call's JSON object, works
 * on the text with std::filesystem's lexical operations, and gives back a JSON value or an error
 * text. handle_path_plugin looks the name up, substitutes an empty object when the arguments are
 * missing or not an object, and resolves or rejects the responder with the lambda's result. Only
 * resolve reads process state, the current directory.
 */
#include "shell/plugins/path_plugin.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/result.h"

namespace tessavane::shell {
namespace {

namespace fs = std::filesystem;

Result<std::string> path_arg(const Json& args, const std::string& command) {
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) {
    return error("invalid args `path` for command `" + command + "`: expected a text");
  }
  return it->get<std::string>();
}

Result<std::vector<std::string>> paths_arg(const Json& args, const std::string& command) {
  auto it = args.find("paths");
  std::vector<std::string> out;
  if (it != args.end() && it->is_array()) {
    for (const auto& p : *it) {
      // The first non-text ends the loop, and the size check below then turns it into the error:
      // ["a", 1] collects one of two items. An empty list passes as an empty vector.
      if (!p.is_string()) break;
      out.push_back(p.get<std::string>());
    }
    if (out.size() == it->size()) return out;
  }
  return error("invalid args `paths` for command `" + command + "`: expected a list of texts");
}

// "a/./b/../c/" -> "a/c": lexical only, keeps a leading "..", never empty.
std::string normalized(const std::string& p) {
  if (p.empty()) return ".";
  // "a/./b/../c/" comes back from lexically_normal as "a/c/"; the loop below trims the trailing
  // slash but never the lone "/" of the root.
  std::string out = fs::path(p).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

using Operation = std::function<Result<Json>(const Json&)>;

// Built once on first use; the lambdas hold no state, so sharing the table between calls is fine.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table{
      {"basename",
       [](const Json& a) -> Result<Json> {
         auto p = path_arg(a, "basename");
         if (!p) return std::move(p).take_error();
         std::string name = fs::path(normalized(*p)).filename().string();
         auto ext = a.find("ext");
         if (ext != a.end() && ext->is_string()) {
           std::string suffix = ext->get<std::string>();
           // An ext of "txt" becomes ".txt", so both spellings strip the same suffix.
           if (!suffix.empty() && suffix[0] != '.') suffix = "." + suffix;
           // The name must be longer than the suffix: "x.txt" with "txt" gives "x", but ".txt"
           // with ".txt" stays ".txt".
           if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
         }
         return Json(name);
       }},
      {"dirname",
       [](const Json& a) -> Result<Json> {
         auto p = path_arg(a, "dirname");
         if (!p) return std::move(p).take_error();
         std::string parent = fs::path(normalized(*p)).parent_path().string();
         // A bare name such as "b" has an empty parent, reported as ".".
         return Json(parent.empty() ? "." : parent);
       }},
      {"extname",
       [](const Json& a) -> Result<Json> {
         auto p = path_arg(a, "extname");
         if (!p) return std::move(p).take_error();
         // Works on the path as given, not normalized. ".bashrc" has no extension and "a." yields
         // only ".", so both fall to the error below.
         std::string ext = fs::path(*p).extension().string();
         if (ext.size() < 2) return error("path has no extension");
         return Json(ext.substr(1));
       }},
      {"is_absolute",
       [](const Json& a) -> Result<Json> {
         auto p = path_arg(a, "is_absolute");
         if (!p) return std::move(p).take_error();
         return Json(fs::path(*p).is_absolute());
       }},
      {"join",
       [](const Json& a) -> Result<Json> {
         auto parts = paths_arg(a, "join");
         if (!parts) return std::move(parts).take_error();
         fs::path joined;
         for (const auto& part : *parts) joined /= part;
         // An empty list leaves joined empty, which normalized turns into ".".
         return Json(normalized(joined.string()));
       }},
      {"normalize",
       [](const Json& a) -> Result<Json> {
         auto p = path_arg(a, "normalize");
         if (!p) return std::move(p).take_error();
         return Json(normalized(*p));
       }},
      {"resolve",
       [](const Json& a) -> Result<Json> {
         auto parts = paths_arg(a, "resolve");
         if (!parts) return std::move(parts).take_error();
         std::error_code ec;
         // A failure here is ignored and leaves an empty path, so relative parts then resolve to a
         // relative result.
         fs::path resolved = fs::current_path(ec);
         for (const auto& part : *parts) resolved /= part;  // an absolute part starts over
         return Json(normalized(resolved.string()));
       }},
  };
  return table;
}

}  // namespace

bool handle_path_plugin(CommandCall& call) {
  auto it = operations().find(call.name);
  if (it == operations().end()) return false;
  // Arguments that are not JSON, or JSON that is not an object, are replaced by an empty object,
  // so every operation reports its missing-argument error.
  const Json* args = std::get_if<Json>(&call.args);
  static const Json kEmpty = Json::object();
  auto answer = it->second(args && args->is_object() ? *args : kEmpty);
  if (answer) call.responder->resolve(std::move(answer).value());
  else call.responder->reject(Json(answer.error().text));
  return true;
}

}  // namespace tessavane::shell
