#pragma once
// Saving a file of plain bytes in pieces through the one writer kept in StreamWriteState.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/stream_write_state.h"
#include "support/result.h"

namespace tessavane {

// Creates (or empties) the file at path and makes it the open writer. A writer already open is
// written out before the new file is created, then closed, so that reopening its own path cannot
// let its last bytes land in the new file; a failed write-out is reported and keeps it open.
Status stream_save_open(StreamWriteState& state, const std::string& path);

// Appends bytes to the open writer; "stream not open" without one.
Status stream_save_write_chunk(StreamWriteState& state, const std::vector<std::uint8_t>& chunk);

// Closes the open writer, if any, reporting a failed final write-out.
Status stream_save_end(StreamWriteState& state);

}  // namespace tessavane
