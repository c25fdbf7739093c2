// TCP sockets on the loopback address, for tests that play a server.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtest {

// A TCP socket bound to 127.0.0.1 on a port the system picks, listening
// with the given backlog (not listening when it is 0). Returns the
// descriptor and stores the port; -1, with a test failure, when any step
// fails, so a case never goes on against a server that is not there.
inline int loopbackSocket(int* port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ADD_FAILURE() << "socket: " << std::strerror(errno);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        (backlog > 0 && ::listen(fd, backlog) != 0)) {
        ADD_FAILURE() << "loopback socket: " << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A loopback port that nothing listens on: bound once, then released.
inline int unusedLoopbackPort() {
    int port = 0;
    const int fd = loopbackSocket(&port, 0);
    if (fd < 0) return 0;
    ::close(fd);
    return port;
}

}  // namespace kvtest
