#pragma once

#include <string>

namespace tessavane::server {

// A listening TCP socket on host:port (port 0: any free port). The address may be reused only
// while old connections linger (SO_REUSEADDR), never shared with a live listener, so a port in
// use is refused with the system's reason in `error`.
struct ListenSocket {
    int fd = -1;
    int port = 0;  // the port taken
};

bool open_listen_socket(const std::string& host, int port, ListenSocket& out, std::string& error);

}  // namespace tessavane::server
