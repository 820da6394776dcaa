#pragma once
// One command request as the page's bridge script sends it, read from its JSON text.

#include <string>
#include <string_view>

#include "shell/command_call.h"
#include "support/result.h"

namespace tessavane::shell {

struct IpcRequest {
  std::string cmd;
  CommandArgs args;
  std::string key;
};

// {"cmd": text, "key": text, "args": any JSON} or, for a raw-bytes call, {"cmd", "key",
// "bytes": [numbers 0..255]}. Fails without quoting the text, which may hold secrets.
Result<IpcRequest> parse_ipc_request(std::string_view json_text);

}  // namespace tessavane::shell
