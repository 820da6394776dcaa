#include "bridge/command_dispatcher.h"

namespace tessavane {

bool command_dispatcher(shell::CommandCall&) { return false; }

}  // namespace tessavane
