/*
 * Downloads one chunk with a client made for this call, then takes the session lock only to
 * decrypt and write it through decrypt_and_write_chunk. Each kind of fetch failure becomes a text
 * naming the chunk index. Concurrent calls for different chunks can download in parallel while
 * their writes are serialized. An open or end of the session can happen while a chunk downloads,
 * so the chunk goes to whichever session is open once the lock is taken.
 */
#include "commands/stream_decrypt_fetch_and_flush.h"

#include <memory>
#include <utility>
#include <variant>

#include "commands/decrypt_and_write_chunk.h"
#include "download/auth_header.h"
#include "download/chunk_fetcher.h"
#include "download/chunk_http_client.h"

namespace tessavane {
namespace {

// Example: chunk_text(7, "拉取 HTTP ") followed by "404" gives "块 7 拉取 HTTP 404".
std::string chunk_text(std::uint32_t index, const char* what) {
  return "块 " + std::to_string(index) + " " + what;
}

// The chunk's bytes, downloaded by a client of this call's own.
Result<std::vector<std::uint8_t>> fetch_chunk(std::uint32_t index, const std::string& url,
                                              const std::string& auth_header, std::stop_token stop) {
  // An unusable auth header fails before any client is built or request sent.
  auto authorization = download::authorization_value(auth_header);
  if (!authorization) return error(chunk_text(index, "拉取失败: ") + authorization.error().text);
  download::ClientOptions options;
  options.stop = std::move(stop);
  download::ChunkFetcher fetcher(std::make_shared<download::ChunkHttpClient>(std::move(options)));
  download::FetchResult result = fetcher.get(url, *authorization);
  // The alternatives are checked as body, send failure, then status failure; whatever remains is
  // read as a body failure.
  if (auto* body = std::get_if<std::vector<std::uint8_t>>(&result)) return std::move(*body);
  if (auto* send = std::get_if<download::SendFailure>(&result)) {
    return error(chunk_text(index, "拉取失败: ") + send->detail);
  }
  if (auto* status = std::get_if<download::StatusFailure>(&result)) {
    return error(chunk_text(index, "拉取 HTTP ") + std::to_string(status->status));
  }
  return error(chunk_text(index, "读取 body 失败: ") + std::get<download::BodyFailure>(result).detail);
}

}  // namespace

Status stream_decrypt_fetch_and_flush(StreamDecryptState& state, std::uint32_t chunk_index,
                                      const std::string& url, const std::string& auth_header,
                                      std::stop_token stop) {
  // The download runs without the lock; only the decryption and the write hold it.
  auto chunk = fetch_chunk(chunk_index, url, auth_header, std::move(stop));
  if (!chunk) return std::move(chunk).take_error();
  auto guard = state.session.lock();
  // If lock() fails, its error is passed on and the session is not touched.
  if (!guard) return std::move(guard).take_error();
  std::optional<DecryptSession>& current = **guard;
  // The session may have ended, or never been opened, while the chunk downloaded; the downloaded
  // bytes are then dropped.
  if (!current) return error("stream_decrypt 未 open");
  return decrypt_and_write_chunk(*current, chunk_index, std::move(*chunk));
}

}  // namespace tessavane
