/*
 * Runs one whole download on the calling thread. It sets up the staged file, a dispenser of chunk
 * indices limited by the window, a bounded channel and a buffer pool, then starts the fetch tasks.
 * It then takes their outcomes one by one into the ordered writer until every chunk is written.
 * Each chunk written sends a progress event and advances the dispenser so the tasks may fetch
 * further. Any failure returns at once, and the staged file's destructor then discards what was
 * written. Only after the size and stop checks is the file committed and its digest returned.
 */
#include "download/download_pipeline.h"

#include <memory>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "download/bounded_channel.h"
#include "download/chunk_buffer_pool.h"
#include "download/chunk_dispenser.h"
#include "download/chunk_fetch_worker.h"
#include "download/chunk_http_client.h"
#include "download/chunk_outcome.h"
#include "download/chunk_url.h"
#include "download/ordered_chunk_writer.h"
#include "download/staged_output_file.h"

namespace tessavane::download {
namespace {

// Returned when the channel yields nothing more before every chunk is written.
constexpr const char* kUnfinishedText = "下载或解密未完成即结束";
// Returned when the app is stopping, even though every chunk arrived.
constexpr const char* kAbandonedText = "应用正在退出, 下载已放弃";

std::string size_mismatch_text(std::uint64_t written, std::uint64_t expected) {
  return "输出文件大小不符: 写入 " + std::to_string(written) + " 字节, 预期 " + std::to_string(expected) + " 字节";
}

// Stops handing out indices when the call ends, however it ends, so that no task waits on it.
class StopOnExit {
 public:
  explicit StopOnExit(ChunkDispenser& dispenser) : dispenser_(dispenser) {}
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;
  ~StopOnExit() { dispenser_.stop(); }

 private:
  ChunkDispenser& dispenser_;
};

void start_tasks(shell::AppHandle& app, const DownloadRequest& request, const PipelineOptions& options,
                 const std::shared_ptr<ChunkDispenser>& dispenser, const std::shared_ptr<ChunkBufferPool>& buffers,
                 BoundedChannel<ChunkOutcome>::Sender& sender) {
  ClientOptions client_options = options.client;
  // Requests in flight then abort as soon as the app begins to end.
  client_options.stop = app.stop_token();
  auto client = std::make_shared<ChunkHttpClient>(std::move(client_options));
  std::string base_url = without_trailing_slashes(request.base_url);
  for (std::uint32_t t = 0; t < options.tasks; ++t) {
    ChunkTask task{base_url, request.file_id, request.auth_header, request.key, dispenser, client, buffers};
    // Each task gets its own copy of the sender.
    app.spawn([task = std::move(task), sender]() mutable {
      chunk_fetch_worker(std::move(task), std::move(sender));
    });
  }
}

}  // namespace

Result<crypto::Sha256Digest> download_and_decrypt(shell::AppHandle& app, const DownloadRequest& request,
                                                  const PipelineOptions& options) {
  auto file = StagedOutputFile::create(request.path);
  if (!file) return std::move(file).take_error();
  // A known size is set on the file up front and checked again after the last chunk.
  if (request.expected_plain_size) {
    if (auto sized = file->writer().set_length(*request.expected_plain_size); !sized) return std::move(sized).take_error();
  }

  auto dispenser = std::make_shared<ChunkDispenser>(request.total_chunks, options.window);
  // On every return, including the early error returns, the dispenser stops so that no task keeps
  // waiting for an index.
  StopOnExit stop_on_exit(*dispenser);
  auto [sender, receiver] = BoundedChannel<ChunkOutcome>::open(options.channel_capacity);
  auto buffers = std::make_shared<ChunkBufferPool>();
  OrderedChunkWriter output(
      file->writer(), request.total_chunks,
      [&](std::uint32_t done, std::uint32_t total) {
        app.emit(kProgressEvent, nlohmann::json::array({done, total}));
        // Advancing to the count written moves the window, letting tasks fetch chunks beyond those
        // held so far.
        dispenser->advance(done);
      },
      buffers);

  // With zero chunks the writer is complete at once, so no task starts and the loop is skipped,
  // leaving an empty file to commit.
  if (!output.complete()) start_tasks(app, request, options, dispenser, buffers, sender);
  // This copy is closed, so from here only the tasks' copies are left to send on the channel.
  sender.close();

  while (!output.complete()) {
    std::optional<ChunkOutcome> outcome = receiver.receive();
    if (!outcome) return error(kUnfinishedText);
    // The first failure from any task ends the whole download.
    if (auto* failure = std::get_if<CommandError>(&*outcome)) return std::move(*failure);
    auto& chunk = std::get<DeliveredChunk>(*outcome);
    if (auto written = output.accept(chunk.index, std::move(chunk.plaintext)); !written) return std::move(written).take_error();
  }

  if (request.expected_plain_size && output.bytes_written() != *request.expected_plain_size) {
    return error(size_mismatch_text(output.bytes_written(), *request.expected_plain_size));
  }
  // With the window gone nobody is told of the file, so it is not put in place either.
  if (app.stop_token().stop_requested()) return error(kAbandonedText);
  if (auto committed = file->commit(); !committed) return std::move(committed).take_error();
  return output.digest();
}

}  // namespace tessavane::download
