/*
 * Sets up the libcurl share handle of one client. Global initialisation runs once per process, and
 * DNS answers and TLS sessions are shared under locks picked by data kind.
 */
#include "download/chunk_http_client.h"

#include <curl/curl.h>
#include <array>
#include <mutex>
#include <new>
#include <utility>

namespace tessavane::download {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using ShareLocks = std::array<std::mutex, 8>;

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  auto& all = *static_cast<ShareLocks*>(locks);
  // Each kind of shared data maps to a fixed mutex by modulo, so the lock and unlock calls for one
  // kind always meet the same mutex.
  all[static_cast<std::size_t>(data) % all.size()].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* locks) {
  auto& all = *static_cast<ShareLocks*>(locks);
  all[static_cast<std::size_t>(data) % all.size()].unlock();
}

}  // namespace

ChunkHttpClient::ChunkHttpClient(ClientOptions options) : options_(std::move(options)) {
  initialise_curl_once();
  CURLSH* share = curl_share_init();
  if (!share) throw std::bad_alloc();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_shared);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_shared);
  // The locks live inside this object, so the share handle must not outlive it.
  curl_share_setopt(share, CURLSHOPT_USERDATA, &locks_);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  share_ = share;
}

// Every fetcher holds the client, so no easy handle uses the share any more.
ChunkHttpClient::~ChunkHttpClient() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

}  // namespace tessavane::download
