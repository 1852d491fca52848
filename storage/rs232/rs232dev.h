// The host RS232 devices through which the emulated serial interfaces reach
// the host: four devices, numbered 0 to 3 and named by "RsDevice1" to
// "RsDevice4", each a TCP endpoint. Opening a device gives a descriptor (0-3,
// one per connection: the same device opened twice gives two); bytes go one
// at a time and reads never wait. The machine's lifecycle entry points are
// in services/storage.h. Failures are logged on "RS232" and returned as -1.
#pragma once

#include <cstdint>

// A descriptor, or -1 for a device number outside 0-3 or a failed open.
int rs232dev_open(int device);
// An unknown or closed descriptor is logged.
void rs232dev_close(int fd);
// 0, or -1.
int rs232dev_putc(int fd, uint8_t byte);
// 1 a byte was read, 0 nothing is waiting, -1 an error.
int rs232dev_getc(int fd, uint8_t *byte);
