/*
 * Decides whether a plugin command may run for a calling window. A matching deny entry always
 * wins, and a command without a matching allow entry is refused. A grant matches only when its
 * context equals the origin's local flag and one of its window patterns matches the label;
 * web-view patterns are not consulted.
 */
#include "config/grant_check.h"

#include <algorithm>

namespace tessavane::config {
namespace {

bool grant_matches(const CommandGrant& grant, const CallOrigin& origin) {
  bool context_ok = grant.context == (origin.local ? ExecutionContext::kLocal : ExecutionContext::kRemote);
  bool window_ok = std::any_of(grant.windows.begin(), grant.windows.end(),
                               [&](const std::string& p) { return label_matches(p, origin.window_label); });
  return context_ok && window_ok;
}

bool any_grant_matches(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& table,
                       std::string_view full_name, const CallOrigin& origin) {
  auto it = table.find(full_name);
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, origin); });
}

}  // namespace

// Recursive wildcard match: the text before the first '*' must be a prefix of the label, and the
// rest of the pattern is tried against every later suffix. For example, "ma*n" against "main"
// tries "in" (no), then "n" (yes).
bool label_matches(std::string_view pattern, std::string_view label) {
  auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == label;
  auto head = pattern.substr(0, star);
  if (label.substr(0, head.size()) != head) return false;
  auto rest = pattern.substr(star + 1);
  // The bound includes label.size(), so a trailing '*' can match the empty remainder.
  for (std::size_t i = head.size(); i <= label.size(); ++i) {
    if (label_matches(rest, label.substr(i))) return true;
  }
  return false;
}

Status check_plugin_grant(const CapabilityGrants& grants, std::string_view full_name, const CallOrigin& origin) {
  if (!any_grant_matches(grants.denied_commands, full_name, origin) &&
      any_grant_matches(grants.allowed_commands, full_name, origin)) {
    return {};
  }
  return error("Command " + std::string(full_name) + " not allowed by ACL");
}

}  // namespace tessavane::config
