/*
 * Serves the page's event commands against an EventHub and the app. event_name checks the "event"
 * argument and rejects the call itself on failure; listen answers the hub's id, unlisten removes
 * one listener by its eventId, and emit or emit_to hand the payload to the app's emit.
 */
#include "shell/plugins/event_plugin.h"

#include <cctype>
#include <optional>
#include <string>

namespace tessavane::shell {
namespace {

// The event name of the call, or none after the call was rejected.
std::optional<std::string> event_name(CommandCall& call) {
  // Raw-bytes arguments and non-object JSON fail here, which lets the later helpers read args as a
  // JSON object.
  const Json* args = std::get_if<Json>(&call.args);
  if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
    call.responder->reject(Json("invalid args `event` for command `" + call.name + "`: missing event name"));
    return std::nullopt;
  }
  std::string name = (*args)["event"].get<std::string>();
  if (!is_valid_event_name(name)) {
    call.responder->reject(Json("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    return std::nullopt;
  }
  return name;
}

Json payload_of(const CommandCall& call) {
  // Only called after event_name succeeded, so args is known to be a JSON object.
  const Json& args = std::get<Json>(call.args);
  auto it = args.find("payload");
  // A missing payload is sent as null.
  return it == args.end() ? Json() : *it;
}

// emit_to's target: a label text, or an object with a "label" member; "main" is our one window.
bool targets_main_window(const CommandCall& call) {
  const Json& args = std::get<Json>(call.args);
  auto it = args.find("target");
  // No target, or a null one, counts as the main window.
  if (it == args.end() || it->is_null()) return true;
  if (it->is_string()) return *it == "main";
  if (it->is_object()) {
    auto label = it->find("label");
    // An object without "label" counts as the main window too.
    return label == it->end() || *label == "main";
  }
  // Numbers, arrays and booleans target no window, so emit_to resolves without emitting.
  return false;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // The empty name fails, e.g. "" is refused while "app:ready" passes.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

bool handle_event_plugin(EventHub& hub, CommandCall& call) {
  const std::string& command = call.name;
  // Only the four event commands go on; others return false for other handlers.
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  auto event = event_name(call);
  // true: the call was already rejected inside event_name.
  if (!event) return true;

  if (command == "listen") {
    call.responder->resolve(Json(hub.listen(*event)));
  } else if (command == "unlisten") {
    const Json& args = std::get<Json>(call.args);
    auto id = args.find("eventId");
    // eventId must be a non-negative integer; a missing one rejects without touching the hub.
    if (id == args.end() || !id->is_number_unsigned()) {
      call.responder->reject(Json("invalid args `eventId` for command `unlisten`: expected an event id"));
      return true;
    }
    hub.unlisten(*event, id->get<std::uint32_t>());
    call.responder->resolve(Json());
  } else {
    // emit always reaches the app; emit_to only when its target is the main window.
    if (command == "emit" || targets_main_window(call)) call.app->emit(*event, payload_of(call));
    call.responder->resolve(Json());
  }
  return true;
}

}  // namespace tessavane::shell
