/*
 * Turns a JSON capability document into CapabilityGrants. One CommandGrant, built from the
 * document's local flag and its window and web-view lists, is copied under every command named in
 * allow and deny. The fileAccessScope allow and deny entries are kept as raw JSON under the "fs"
 * global scope. Malformed JSON text becomes an error rather than an exception, and each shape
 * fault is reported as an error text. builtin_capability_grants applies this parsing to the
 * compiled-in document.
 */
#include "config/capability_grants.h"

#include "config/capability_document.h"

namespace tessavane::config {
namespace {

using nlohmann::json;

// Expands each plugin's command list to full names, so {"fs":["read"]} files the grant under
// "plugin:fs|read". A command listed twice gets the grant twice.
Result<std::map<std::string, std::vector<CommandGrant>, std::less<>>> read_commands(const json& by_plugin,
                                                                                   const CommandGrant& grant) {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> out;
  // An absent allow or deny arrives as an empty object and yields an empty map.
  if (!by_plugin.is_object()) return error("capability document: command lists must be an object by plugin");
  for (const auto& [plugin, commands] : by_plugin.items()) {
    if (!commands.is_array()) return error("capability document: commands of " + plugin + " must be a list");
    for (const auto& command : commands) {
      if (!command.is_string()) return error("capability document: a command of " + plugin + " is not a text");
      out["plugin:" + plugin + "|" + command.get<std::string>()].push_back(grant);
    }
  }
  return out;
}

}  // namespace

Result<CapabilityGrants> parse_capability_grants(std::string_view document) {
  // With exceptions off, a syntax error yields a discarded value instead of throwing, which is
  // tested next.
  json doc = json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return error("capability document: not a JSON object");

  CommandGrant grant;
  // A missing "local" counts as false, so the grant then applies to remote pages.
  grant.context = doc.value("local", false) ? ExecutionContext::kLocal : ExecutionContext::kRemote;
  // value() returns by value; binding it to a const reference keeps the temporary alive for this
  // scope.
  const auto& windows = doc.value("windows", json::array());
  const auto& webviews = doc.value("webviews", json::array());
  if (!windows.is_array() || !webviews.is_array()) {
    return error("capability document: windows and webviews must be lists");
  }
  for (const auto& w : windows) grant.windows.push_back(w.get<std::string>());
  for (const auto& w : webviews) grant.webviews.push_back(w.get<std::string>());
  // A grant must name at least one window or web view; otherwise it could never be matched.
  if (grant.windows.empty() && grant.webviews.empty()) {
    return error("capability document: grants must name a window or a web view");
  }

  CapabilityGrants grants;
  // Allow and deny share the same grant, so both tables apply to exactly the same windows and
  // context.
  auto allowed = read_commands(doc.value("allow", json::object()), grant);
  if (!allowed) return std::move(allowed).take_error();
  grants.allowed_commands = std::move(allowed).value();
  auto denied = read_commands(doc.value("deny", json::object()), grant);
  if (!denied) return std::move(denied).take_error();
  grants.denied_commands = std::move(denied).value();

  const auto& scope = doc.value("fileAccessScope", json::object());
  ScopeLists fs_scope;
  for (const char* list : {"allow", "deny"}) {
    const auto& entries = scope.value(list, json::array());
    if (!entries.is_array()) return error(std::string("capability document: fileAccessScope.") + list + " must be a list");
    for (const auto& entry : entries) {
      if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) {
        return error("capability document: every scope entry needs a path text");
      }
      (std::string_view(list) == "allow" ? fs_scope.allow : fs_scope.deny).push_back(entry);
    }
  }
  // The "fs" entry is inserted even when both lists are empty.
  grants.global_scopes.emplace("fs", std::move(fs_scope));
  return grants;
}

Result<CapabilityGrants> builtin_capability_grants() { return parse_capability_grants(capability_document()); }

}  // namespace tessavane::config
