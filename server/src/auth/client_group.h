#pragma once

#include <string>
#include <string_view>

namespace tessavane::server {

// The key under which a client address is counted by every per-address limit. One IPv6 host
// is usually handed a whole /64, so its addresses count as one: an IPv6 address becomes its
// first 64 bits ("2001:db8:1:2::/64"). An IPv4 address, also one written as IPv4-mapped IPv6,
// stands for itself. Text that is no address is kept as it is.
std::string client_group(std::string_view remote_address);

}  // namespace tessavane::server
