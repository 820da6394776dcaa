#pragma once

namespace tessavane::server {

// Expired rows are removed at most this many at a time, found by their index, so that no
// single login or mail pays for a backlog; each call adds one row and removes up to this many,
// so the backlog still shrinks.
inline constexpr int kPruneBatch = 100;

}  // namespace tessavane::server
