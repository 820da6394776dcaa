/*
 * Opens a listening TCP socket by trying, in turn, each address that getaddrinfo gives for the
 * host and port, keeping the first that binds and listens. When none does, `error` holds the
 * reason of the last failure. The port actually bound is read back from the socket, so a request
 * for port 0 reports the one the system chose.
 */
#include "http/listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessavane::server {

namespace {

int bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    // The family decides which structure holds the port; any family other than IPv6 is read as
    // IPv4.
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

bool open_listen_socket(const std::string& host, int port, ListenSocket& out, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // Set before the loop, so an address list that yields no attempt still leaves a reason.
    error = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // An IPv6 socket is kept to IPv6 only, so it does not also claim the IPv4 port.
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
            error = errno == EADDRINUSE ? "the port is already in use by another program" : std::strerror(errno);
            close(fd);
            continue;
        }
        freeaddrinfo(found);
        out = ListenSocket{fd, bound_port(fd)};
        return true;
    }
    // The list is freed on both outcomes; a failed resolve above allocated none.
    freeaddrinfo(found);
    return false;
}

}  // namespace tessavane::server
