#pragma once
// Commands that only the test build offers, for end-to-end tests of the shell.

#include "shell/command_call.h"

namespace tessavane::test_build {

// "test_emit_from_worker" {event, count}: a task on the async runtime emits `count` events with
// the payload [i, count] and then answers the call with the count.
bool test_commands(shell::CommandCall& call);

}  // namespace tessavane::test_build
