#pragma once
// How the chunk client talks to the transfer server. Commands use the defaults; tests and the
// benchmark shorten the time limits and add their own certificate authority.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace tessavane::download {

// The largest encrypted chunk there is: a full 5 MiB plaintext chunk plus IV and tag.
inline constexpr std::size_t kMaxEncryptedChunkBytes = 5'242'880 + 28;

struct ClientOptions {
  // Giving up on a server that does not accept the connection.
  std::chrono::milliseconds connect_timeout{30'000};
  // A request that moves fewer than low_speed_bytes per second for low_speed_window is aborted,
  // so that a server that stops answering cannot hold a download forever.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_window{60};
  // A body larger than this is refused while it arrives.
  std::size_t max_body_bytes = kMaxEncryptedChunkBytes;
  // Certificate authority file trusted instead of the system's roots; empty: the system's roots.
  // Only tests and the benchmark set it; no command argument reaches it.
  std::string ca_file;
  // A request in flight is aborted once a stop is requested here (the application is ending).
  std::stop_token stop;
};

}  // namespace tessavane::download
