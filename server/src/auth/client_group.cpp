/*
 * Turns a remote address into the key that per-address limits count under, using inet_pton to
 * parse the text and inet_ntop to rewrite IPv6 input.
 */
#include "auth/client_group.h"

#include <arpa/inet.h>

#include <cstring>

namespace tessavane::server {

std::string client_group(std::string_view remote_address) {
    const std::string text(remote_address);
    in6_addr address{};
    if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), &address) != 1) return text;

    char written[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        inet_ntop(AF_INET, &address.s6_addr[12], written, sizeof written);
        return written;
    }
    // Zeroing bytes 8 to 15 keeps the first 64 bits, so 2001:db8:1:2:aa::1 becomes
    // 2001:db8:1:2::/64.
    std::memset(&address.s6_addr[8], 0, 8);
    inet_ntop(AF_INET6, &address, written, sizeof written);
    return std::string(written) + "/64";
}

}  // namespace tessavane::server
