// The RS232 back end's sockets on Winsock 1.1.
#include "services/rs232sock.h"

#include <winsock.h>

// Handles cross between the two types by plain casts, so Winsock's invalid value has to convert to
// exactly the portable one.
static_assert(static_cast<rs232sock>(INVALID_SOCKET) == RS232SOCK_INVALID);

namespace {

// Set only once WSAStartup succeeds: later calls then do nothing, while a failed start is tried
// again.
bool started;

SOCKET to_socket(rs232sock socket) { return static_cast<SOCKET>(socket); }

}  // namespace

void rs232sock_startup()
{
    WSADATA data;
    if (!started && WSAStartup(MAKEWORD(1, 1), &data) == 0) {
        started = true;
    }
}

rs232sock rs232sock_connect(uint32_t address, uint16_t port)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        return RS232SOCK_INVALID;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        // closesocket can overwrite the last error, so the connect error is kept across it for
        // rs232sock_error_text.
        const int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return RS232SOCK_INVALID;
    }
    return static_cast<rs232sock>(s);
}

void rs232sock_close(rs232sock socket) { closesocket(to_socket(socket)); }

int rs232sock_send_byte(rs232sock socket, uint8_t byte)
{
    const char c = static_cast<char>(byte);
    const int sent = send(to_socket(socket), &c, 1, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

// A Winsock set holds socket values, not bits by number: one socket fits
// whatever its value.
int rs232sock_readable(rs232sock socket)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(to_socket(socket), &readable);
    timeval no_wait{0, 0};
    // Winsock ignores the first argument. The zero timeout makes this a poll that returns at once.
    const int ready = select(0, &readable, nullptr, nullptr, &no_wait);
    if (ready == SOCKET_ERROR) {
        return -1;
    }
    // A connection closed by the peer also counts as readable; the following recv then returns 0.
    return ready > 0 ? 1 : 0;
}

// Returns 1 with a byte stored, 0 when the peer has closed, or -1 on error; *byte is written only
// for 1.
int rs232sock_recv_byte(rs232sock socket, uint8_t *byte)
{
    char c;
    const int received = recv(to_socket(socket), &c, 1, 0);
    if (received == SOCKET_ERROR) {
        return -1;
    }
    if (received == 1) {
        *byte = static_cast<uint8_t>(c);
    }
    return received;
}

// The system's text for the error, without its line end and full stop (the
// caller's message has its own).
std::string rs232sock_error_text()
{
    // Read first, before FormatMessageA can change it.
    const int error = WSAGetLastError();
    char text[256];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    // "Refused.\r\n" loses three characters and becomes "Refused".
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
        length--;
    }
    // FormatMessageA returns 0 when it has no text, leaving just the number to report.
    if (length == 0) {
        return "Winsock error " + std::to_string(error);
    }
    return std::string(text, length);
}
