#pragma once
// One call of a native command as the shell delivers it: name, arguments, the calling app and the
// channel that answers the page exactly once.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavane::shell {

using Json = nlohmann::json;
using RawBytes = std::vector<std::uint8_t>;

// The page normally sends one JSON object; the transport can also carry raw bytes.
using CommandArgs = std::variant<Json, RawBytes>;

class AppHandle;

// Answers one call. The shell's implementation marshals to the thread that owns the web view, so
// either method may be called from any thread. Exactly one of them is called, once.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(Json value) = 0;
};

struct CommandCall {
  std::string name;
  CommandArgs args;
  std::shared_ptr<AppHandle> app;
  std::unique_ptr<Responder> responder;
};

}  // namespace tessavane::shell
