#pragma once
// The check the shell makes before a plugin command runs.

#include <string>
#include <string_view>

#include "config/capability_grants.h"
#include "support/result.h"

namespace tessavane::config {

// Where a call comes from: the label of the calling window and whether its page is one that the
// shell served from the asset table.
struct CallOrigin {
  std::string window_label;
  bool local = false;
};

// Passes when an allowed grant of `full_name` matches the origin and no denied one does; else
// fails with "Command {full_name} not allowed by ACL".
Status check_plugin_grant(const CapabilityGrants& grants, std::string_view full_name, const CallOrigin& origin);

// A window pattern: "*" matches any run of characters, everything else itself.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tessavane::config
