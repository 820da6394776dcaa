/*
 * Reads one bridge request from JSON text into an IpcRequest. cmd and key must be strings; the
 * arguments are taken from "bytes" as raw bytes when present, else "args" as JSON, else an empty
 * object. Every failure gives the same message, which never includes the text.
 */
#include "shell/ipc_request.h"

namespace tessavane::shell {

Result<IpcRequest> parse_ipc_request(std::string_view json_text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  Json message = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return error("malformed command request");
  auto cmd = message.find("cmd");
  auto key = message.find("key");
  if (cmd == message.end() || !cmd->is_string() || key == message.end() || !key->is_string()) {
    return error("malformed command request");
  }

  IpcRequest request;
  request.cmd = cmd->get<std::string>();
  request.key = key->get<std::string>();
  // "bytes" wins over "args" when a request carries both.
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return error("malformed command request");
    RawBytes raw;
    raw.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // Negative numbers and floats are not unsigned and fail, as does any value above 255, e.g.
      // [0, 255, 256] fails at 256.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return error("malformed command request");
      raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    request.args = std::move(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    request.args = std::move(*args);
  } else {
    // A request without arguments gets an empty object, so handlers see an object rather than
    // null.
    request.args = Json::object();
  }
  return request;
}

}  // namespace tessavane::shell
