#pragma once
// The event plugin: the page listens to, stops listening to and emits events.

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "shell/event_hub.h"

namespace tessavane::shell {

// Handles listen, unlisten, emit and emit_to; false for any other command.
bool handle_event_plugin(EventHub& hub, CommandCall& call);

// Event names are made of letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace tessavane::shell
