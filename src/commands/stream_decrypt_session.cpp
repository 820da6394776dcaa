#include "commands/stream_decrypt_session.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "commands/decrypt_and_write_chunk.h"

namespace tessavane {
namespace {

constexpr const char* kNotOpenText = "stream_decrypt 未 open";

}  // namespace

Status stream_decrypt_open(StreamDecryptState& state, const std::string& path,
                           const std::vector<std::uint8_t>& aes_key, const std::string& file_id) {
  std::array<std::uint8_t, 32> key{};
  if (aes_key.size() != key.size()) return error("aes_key 须为 32 字节");
  std::copy(aes_key.begin(), aes_key.end(), key.begin());

  auto guard = state.session.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<DecryptSession>& current = **guard;
  // The open session's last plaintext goes out before the new file is created: when both name the
  // same file, the truncation must be the last thing that happens to it. A write-out that fails
  // is reported and the open session stays, still failing, until it is ended.
  if (current) {
    if (auto flushed = current->writer.flush(); !flushed) return flushed;
  }
  auto writer = io::BufferedFileWriter::create(path);
  if (!writer) return std::move(writer).take_error();
  DecryptSession fresh{std::move(*writer), file_id, {}, key, crypto::Sha256()};
  if (current) {
    // Past this point the new session takes over whatever happens; a failed close of the old file
    // is still told, since nothing else will report it.
    DecryptSession previous = std::exchange(*current, std::move(fresh));
    return previous.writer.close();
  }
  current.emplace(std::move(fresh));
  return {};
}

Status stream_decrypt_append_ciphertext(StreamDecryptState& state, const std::vector<std::uint8_t>& data) {
  auto guard = state.session.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<DecryptSession>& current = **guard;
  if (!current) return error(kNotOpenText);
  if (auto healthy = current->writer.status(); !healthy) return healthy;
  current->pending_ciphertext.insert(current->pending_ciphertext.end(), data.begin(), data.end());
  return {};
}

Status stream_decrypt_flush_chunk(StreamDecryptState& state, std::uint32_t chunk_index) {
  auto guard = state.session.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<DecryptSession>& current = **guard;
  if (!current) return error(kNotOpenText);
  std::vector<std::uint8_t> chunk = std::exchange(current->pending_ciphertext, {});
  return decrypt_and_write_chunk(*current, chunk_index, std::move(chunk));
}

Result<crypto::Sha256Digest> stream_decrypt_end(StreamDecryptState& state) {
  auto guard = state.session.lock();
  if (!guard) return std::move(guard).take_error();
  std::optional<DecryptSession>& current = **guard;
  if (!current) return error(kNotOpenText);
  DecryptSession session = std::move(*current);
  current.reset();
  // A digest is only worth giving for bytes that reached the file.
  if (auto closed = session.writer.close(); !closed) return std::move(closed).take_error();
  return session.plaintext_hash.digest();
}

}  // namespace tessavane
