#pragma once
// The HTTPS client that the download tasks of one call share: one libcurl share handle, so that
// DNS answers and TLS sessions are reused across tasks. Each task makes its requests through a
// ChunkFetcher of its own, whose easy handle keeps its connection open from one chunk to the next.
// The connection cache itself is not shared: libcurl does not support sharing connections between
// concurrently running threads.

#include <array>
#include <memory>
#include <mutex>

#include "download/client_options.h"

namespace tessavane::download {

class ChunkHttpClient {
 public:
  explicit ChunkHttpClient(ClientOptions options = {});
  ~ChunkHttpClient();
  ChunkHttpClient(const ChunkHttpClient&) = delete;
  ChunkHttpClient& operator=(const ChunkHttpClient&) = delete;

  const ClientOptions& options() const { return options_; }
  // The libcurl share handle (CURLSH*), for the fetchers.
  void* share_handle() const { return share_; }

 private:
  ClientOptions options_;
  void* share_ = nullptr;
  // One lock per kind of shared data (libcurl asks for them by kind).
  std::array<std::mutex, 8> locks_;
};

}  // namespace tessavane::download
