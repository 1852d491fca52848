// RS232 over TCP: every host RS232 device is a TCP connection to the
// endpoint its key names ("RsDevice1" to "RsDevice4", a dotted IPv4 address,
// a colon and a port). Four connection slots, numbered 0 to 3, are the
// descriptors of the host RS232 device layer. One implementation serves both
// hosts; only the socket calls (services/rs232sock.h) are the host's. All
// errors go to the log channel "RS232".
#pragma once

#include <cstdint>

// Devices and slots alike.
constexpr int RS232TCP_SLOTS = 4;

// The four device-name keys and their options.
int rs232tcp_register_settings();
void rs232tcp_free_settings();
int rs232tcp_register_options();
// The keys' setter: stores a copy of the name of the device; always 0.
int rs232tcp_set_device_name(const char *name, int device);

// Starts the sockets layer, frees every slot, opens "RS232".
void rs232tcp_init();
// Connects the device's endpoint (the connect waits until the host's
// attempt ends): the slot, or -1 after an error.
int rs232tcp_open(int device);
void rs232tcp_close(int slot);
void rs232tcp_close_all();
// 0, or -1 after an error; a failed send closes the socket, and the slot
// stays in use until its owner closes it.
int rs232tcp_write_byte(int slot, uint8_t byte);
// Never waits: 1 a byte was read, 0 none is waiting (or the slot's socket
// failed before), -1 the peer closed the connection or an error.
int rs232tcp_read_byte(int slot, uint8_t *byte);
