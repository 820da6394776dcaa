#pragma once

#include "shell/command_call.h"

namespace tessavane {

// Handles one call of the program's own commands: true when the name is one of the eleven (the
// call has then been answered, or handed to a task that answers it), false otherwise, leaving the
// call untouched for the shell to reject.
bool command_dispatcher(shell::CommandCall& call);

}  // namespace tessavane
