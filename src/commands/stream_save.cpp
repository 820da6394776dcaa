#include "commands/stream_save.h"

#include <utility>

namespace tessavane {

Status stream_save_open(StreamWriteState& state, const std::string& path) {
  auto guard = state.writer.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<io::BufferedFileWriter>& current = **guard;

  // The open writer's last bytes go out before the new file is created: if both name the same
  // file, the truncation below must be the last thing that happens to it. A write-out that fails
  // is reported and the open writer stays, still failing, until it is ended.
  if (current) {
    if (auto flushed = current->flush(); !flushed) return flushed;
  }
  auto created = io::BufferedFileWriter::create(path);
  if (!created) return std::move(created).take_error();
  if (current) {
    // Past this point the new writer takes over whatever happens; a failed close of the old file
    // is still told, since nothing else will report it.
    io::BufferedFileWriter previous = std::exchange(*current, std::move(*created));
    return previous.close();
  }
  current.emplace(std::move(*created));
  return {};
}

Status stream_save_write_chunk(StreamWriteState& state, const std::vector<std::uint8_t>& chunk) {
  auto guard = state.writer.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<io::BufferedFileWriter>& current = **guard;
  if (!current) return error("stream not open");
  return current->write(chunk);
}

Status stream_save_end(StreamWriteState& state) {
  auto guard = state.writer.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<io::BufferedFileWriter>& current = **guard;
  if (!current) return {};
  io::BufferedFileWriter writer = std::move(*current);
  current.reset();
  return writer.close();
}

}  // namespace tessavane
