#pragma once

#include <string_view>

namespace tessavane {

// Exit code of every fatal end of the program.
inline constexpr int kFatalExitCode = 101;

// Writes the message as one line to standard error and ends the process with kFatalExitCode.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tessavane
