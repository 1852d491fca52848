// The host's stream sockets as the RS232-over-TCP back end uses them: one
// blocking connect to an IPv4 endpoint, single bytes sent, and a readability
// test that never waits. win32/ implements it on Winsock 1.1, posix/ on BSD
// sockets.
#pragma once

#include <cstdint>
#include <string>

// A connected socket, or RS232SOCK_INVALID: the platform's invalid value
// (INVALID_SOCKET on Windows, -1 on POSIX hosts), never a closed handle
// whose number a later file could be given.
using rs232sock = intptr_t;
constexpr rs232sock RS232SOCK_INVALID = -1;

// Starts the host's sockets layer (once per process; later calls do nothing).
void rs232sock_startup();
// A stream socket connected to the address (host byte order) and port; the
// call waits until the host's connection attempt ends. RS232SOCK_INVALID on
// failure.
rs232sock rs232sock_connect(uint32_t address, uint16_t port);
void rs232sock_close(rs232sock socket);
// The bytes sent (1), or -1. A peer that has gone away gives -1, never a
// signal that ends the process.
int rs232sock_send_byte(rs232sock socket, uint8_t byte);
// Tests for readability with a zero timeout: 1 a read will not wait (a byte,
// the peer's end or an error is waiting), 0 nothing is waiting, -1 the test
// failed.
int rs232sock_readable(rs232sock socket);
// 1 a byte was received, 0 the peer closed the connection, -1 an error.
int rs232sock_recv_byte(rs232sock socket, uint8_t *byte);
// The description of the last failed socket call of this thread.
std::string rs232sock_error_text();
