// The RS232 back end's sockets on BSD sockets. poll has no limit on the
// descriptor's number, and send never raises SIGPIPE.
#include "services/rs232sock.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// BSD sockets need no process-wide set-up, so there is nothing to do here.
void rs232sock_startup() {}

rs232sock rs232sock_connect(uint32_t address, uint16_t port)
{
    // Not inherited by the programs the emulator runs.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return RS232SOCK_INVALID;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Address and port arrive in host byte order: 0x7F000001 goes out as 127.0.0.1.
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        // close may overwrite errno, and rs232sock_error_text reads it later, so the reason
        // connect failed is kept across the call.
        const int error = errno;
        close(fd);
        errno = error;
        return RS232SOCK_INVALID;
    }
    return fd;
}

void rs232sock_close(rs232sock socket) { close(static_cast<int>(socket)); }

int rs232sock_send_byte(rs232sock socket, uint8_t byte)
{
    ssize_t sent;
    do {
        sent = send(static_cast<int>(socket), &byte, 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int rs232sock_readable(rs232sock socket)
{
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    // A timeout of 0 makes this a pure query that never waits.
    const int ready = poll(&p, 1, 0);
    if (ready < 0) {
        return -1;
    }
    // A hang-up or error also counts as readable, so the caller goes on to the receive call and
    // learns of it there.
    return ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int rs232sock_recv_byte(rs232sock socket, uint8_t *byte)
{
    ssize_t received;
    do {
        // The socket is left blocking, so without data this waits; 0 means the peer has closed.
        received = recv(static_cast<int>(socket), byte, 1, 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? -1 : static_cast<int>(received);
}

std::string rs232sock_error_text() { return std::strerror(errno); }
