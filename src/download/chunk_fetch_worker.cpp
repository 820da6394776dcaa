#include "download/chunk_fetch_worker.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "crypto/decrypt_chunk.h"
#include "download/auth_header.h"
#include "download/chunk_fetcher.h"
#include "download/chunk_url.h"

namespace tessavane::download {
namespace {

std::string chunk_text(std::uint32_t index, const char* what) {
  return "块 " + std::to_string(index) + " " + what;
}

// The failure text of a request that did not bring a body.
CommandError fetch_failure_text(std::uint32_t index, const FetchResult& result) {
  if (auto* send = std::get_if<SendFailure>(&result)) return error(chunk_text(index, "拉取失败: ") + send->detail);
  if (auto* status = std::get_if<StatusFailure>(&result)) {
    return error(chunk_text(index, "HTTP ") + std::to_string(status->status));
  }
  return error(chunk_text(index, "读取失败: ") + std::get<BodyFailure>(result).detail);
}

// One chunk, fetched and opened. The body arrives in `body`, which the task keeps for its next
// request; the plaintext goes into a buffer from the pool, which the writer gives back.
ChunkOutcome fetch_chunk(ChunkFetcher& fetcher, const ChunkTask& task,
                         const Result<std::optional<std::string>>& authorization, std::uint32_t index,
                         std::vector<std::uint8_t>& body) {
  if (!authorization) return error(chunk_text(index, "拉取失败: ") + authorization.error().text);
  FetchResult result = fetcher.get(chunk_url(task.base_url, task.file_id, index), authorization.value(),
                                   std::move(body));
  auto* received = std::get_if<std::vector<std::uint8_t>>(&result);
  if (!received) return fetch_failure_text(index, result);
  body = std::move(*received);
  std::vector<std::uint8_t> plaintext = task.buffers ? task.buffers->take() : std::vector<std::uint8_t>{};
  if (auto opened = crypto::decrypt_chunk_into(task.key, task.file_id, index, body, plaintext); !opened) {
    return std::move(opened).take_error();
  }
  return DeliveredChunk{index, std::move(plaintext)};
}

}  // namespace

void chunk_fetch_worker(ChunkTask task, BoundedChannel<ChunkOutcome>::Sender sender) {
  try {
    ChunkFetcher fetcher(task.client);
    const auto authorization = authorization_value(task.auth_header);
    std::vector<std::uint8_t> body;
    while (auto index = task.next_index->next()) {
      ChunkOutcome outcome = fetch_chunk(fetcher, task, authorization, *index, body);
      bool failed = std::holds_alternative<CommandError>(outcome);
      if (!sender.send(std::move(outcome)) || failed) return;
    }
  } catch (...) {
    // A task that cannot go on takes no more indices from anyone: the writer then sees every
    // sender gone and reports the download as unfinished.
    task.next_index->stop();
  }
}

}  // namespace tessavane::download
