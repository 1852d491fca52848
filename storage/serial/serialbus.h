// The serial bus layer: bus primitives routed to a real drive on the cable
// or to the callbacks of a device-table entry, with the protocol engine that
// collects an OPEN's file name, and host-side routines that read files and
// blocks from a device.
#pragma once

#include <cstdint>
#include <vector>

// Receives the bus status of each operation.
using serial_status_func = void (*)(uint8_t status);

// The device number is the low nibble of `device`, the secondary address the
// low nibble of `secondary`.
void serial_bus_open(unsigned int device, uint8_t secondary, serial_status_func st);
void serial_bus_close(unsigned int device, uint8_t secondary, serial_status_func st);
void serial_bus_listen_talk(unsigned int device, uint8_t secondary, serial_status_func st);
void serial_bus_unlisten(unsigned int device, uint8_t secondary, serial_status_func st);
void serial_bus_untalk(unsigned int device, uint8_t secondary, serial_status_func st);
void serial_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_func st);
uint8_t serial_bus_read(unsigned int device, uint8_t secondary, serial_status_func st);

// The protocol engine of virtual devices for a CLOSE ($Ex), data ($6x) or
// OPEN ($Fx) secondary byte; returns the device status.
int fsdrive_command(unsigned int device, uint8_t secondary);
// Opens the log channel "FSDrive".
void fsdrive_init();
// Closes every open channel of every registered device.
void serial_close_all_channels();

// Host-side access; statuses are kept in the last status.
int serial_iec_open(unsigned int device, unsigned int secondary, const char *name,
                    unsigned int length);
int serial_iec_close(unsigned int device, unsigned int secondary);
// The status of the read.
int serial_iec_read(unsigned int device, unsigned int secondary, uint8_t *data);
// Reads the file on secondary 0 until a read reports a status, keeping that
// read's byte too; returns the length.
int serial_iec_read_file(unsigned int device, const char *name, std::vector<uint8_t> &buffer);
// Reads a 256-byte block through "U1" on secondary 2. 0.
int serial_iec_read_block(unsigned int device, unsigned int track, unsigned int sector,
                          uint8_t *buffer);
// Block writes are not supported: always -1.
int serial_iec_write_block(unsigned int device, unsigned int track, unsigned int sector,
                           const uint8_t *buffer);
// Forgets the name buffer and the host-side flags.
void serial_bus_reset_state();
