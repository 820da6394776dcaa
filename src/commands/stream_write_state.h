#pragma once

#include <optional>
#include <string_view>

#include "io/buffered_file_writer.h"
#include "support/poison_mutex.h"

namespace tessavane {

// The one plain output writer that the streamed-saving commands keep between calls.
struct StreamWriteState {
  static constexpr std::string_view kTypeName = "tessavane::StreamWriteState";
  PoisonMutex<std::optional<io::BufferedFileWriter>> writer;
};

}  // namespace tessavane
