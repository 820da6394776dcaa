#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tessavane {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Other threads may still run: skip static destructors rather than race them.
  std::_Exit(kFatalExitCode);
}

}  // namespace tessavane
