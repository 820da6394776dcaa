#pragma once
// One task's way to the server: a libcurl easy handle attached to the shared client. Not for use
// by two threads at once; every task makes its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/chunk_http_client.h"
#include "download/fetch_result.h"

namespace tessavane::download {

class ChunkFetcher {
 public:
  explicit ChunkFetcher(std::shared_ptr<ChunkHttpClient> client);
  ~ChunkFetcher();
  ChunkFetcher(const ChunkFetcher&) = delete;
  ChunkFetcher& operator=(const ChunkFetcher&) = delete;

  // GET of url, with the header Authorization when a value is given. Only http and https URLs
  // are sent; a value with control characters is never sent. The body is received into `reuse`
  // (a body of an earlier request, say), whose bytes are overwritten, instead of a new buffer.
  FetchResult get(const std::string& url, const std::optional<std::string>& authorization,
                  std::vector<std::uint8_t> reuse = {});

 private:
  std::shared_ptr<ChunkHttpClient> client_;
  void* easy_ = nullptr;
};

}  // namespace tessavane::download
