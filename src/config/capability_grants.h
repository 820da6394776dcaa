#pragma once
// Which plugin commands the page may call, from which window and kind of page, and the folders the
// file-system plugin may touch. Built once with the application context; read-only afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace tessavane::config {

enum class ExecutionContext { kLocal, kRemote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::kLocal;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
  std::optional<std::uint64_t> scope;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CapabilityGrants {
  // Keyed by the full name, "plugin:<plugin>|<command>".
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
  std::map<std::uint64_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // "fs" holds the file-access scope
  bool own_commands_under_grants = false;
};

// Reads a capability document: the windows it applies to, whether it is for local pages, the
// allowed and denied commands by plugin, and the file-access scope.
Result<CapabilityGrants> parse_capability_grants(std::string_view document);

// The grants compiled into the executable.
Result<CapabilityGrants> builtin_capability_grants();

}  // namespace tessavane::config
