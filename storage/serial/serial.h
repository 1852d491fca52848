// The serial device table and the KERNAL serial traps. With true drive
// emulation off, the KERNAL's LISTEN, secondary address, send, receive and
// ready routines are answered by handlers that reach the device registered
// for each of the 16 device numbers.
#pragma once

#include <cstdint>

struct trap_definition;
struct vdrive;

// Device status codes, ORed into the KERNAL status byte $90.
constexpr int SERIAL_OK = 0x00;
constexpr int SERIAL_READ_TIMEOUT = 0x02;
constexpr int SERIAL_EOF = 0x40;
constexpr int SERIAL_DEVICE_NOT_PRESENT = 0x80;
constexpr int SERIAL_WRITE_FAILED = 0x83;

// Channel states per secondary address.
constexpr int SERIAL_CHANNEL_CLOSED = 0;
constexpr int SERIAL_CHANNEL_OPEN_REQUESTED = 1;  // the file name is being collected
constexpr int SERIAL_CHANNEL_OPEN = 2;

// Device types of units 8 to 11 as chosen by attach.
constexpr int SERIAL_DEVICE_VIRT = 0;
constexpr int SERIAL_DEVICE_FS = 1;
constexpr int SERIAL_DEVICE_REAL = 2;
constexpr int SERIAL_DEVICE_RAW = 3;

// The context is the unit's virtual drive for devices 8 and above, NULL below.
using serial_get_func = int (*)(vdrive *context, uint8_t *byte, unsigned int secondary);
using serial_put_func = int (*)(vdrive *context, uint8_t byte, unsigned int secondary);
using serial_open_func = int (*)(vdrive *context, const uint8_t *name, unsigned int length,
                                 unsigned int secondary);
using serial_close_func = int (*)(vdrive *context, unsigned int secondary);
using serial_notify_func = void (*)(vdrive *context, unsigned int secondary);

struct serial_device {
    int registered;
    int channel_state[16];
    char *name;
    serial_get_func get;
    serial_put_func put;
    serial_open_func open;
    serial_close_func close;
    serial_notify_func flush;   // a data secondary address was sent (pending commands run here)
    serial_notify_func listen;  // LISTEN/TALK and UNLISTEN reached the channel
    uint8_t read_ahead_byte[16];
    uint8_t read_ahead_valid[16];
    uint8_t ieee_read_ahead_byte[16];
    uint8_t ieee_read_ahead_valid[16];
    int ieee_read_status[16];
    int device_type;
};

struct serial_trap_state_record {
    uint8_t device_byte;     // last LISTEN or TALK byte served
    uint8_t secondary_byte;  // last secondary-address byte served
    void (*attention_callback)();
    void (*eof_callback)();
    int truedrive;
    uint16_t receive_address;
    const trap_definition *traps;
    int traps_installed;
};

extern serial_trap_state_record serial_trap_state;

// The callbacks of an empty entry: device not present (128).
int serial_device_absent(vdrive *context, uint8_t *byte, unsigned int secondary);
int serial_device_absent(vdrive *context, uint8_t byte, unsigned int secondary);
int serial_device_absent(vdrive *context, const uint8_t *name, unsigned int length,
                         unsigned int secondary);
int serial_device_absent(vdrive *context, unsigned int secondary);

void serial_devices_init();
// 1 for a device above 15; otherwise 0 after replacing any earlier entry.
int serial_device_register(unsigned int device, const char *name, serial_get_func get,
                           serial_put_func put, serial_open_func open, serial_close_func close,
                           serial_notify_func flush, serial_notify_func listen);
// -1 with a logged error for a device above 15.
int serial_device_unregister(unsigned int device);
// The entry of device & 15.
serial_device *serial_device_get(unsigned int device);
void serial_set_unit_type(int type, unsigned int unit);
int serial_get_unit_type(unsigned int unit);
int serial_unit_is_emulated(unsigned int unit);
int serial_unit_is_real_drive(unsigned int unit);
void serial_shutdown();

// Installs the rows of `traps` (NULL for none), replacing an installed table,
// then attaches the serial printers. -1 when the printers fail.
int serial_init(const trap_definition *traps);
int serial_install_traps();
int serial_remove_traps();
void serial_iec_devices_init(uint16_t receive_address);
void serial_set_truedrive(int on);
void serial_set_attention_callback(void (*callback)());
void serial_set_eof_callback(void (*callback)());
void serial_reset();
// ORs the status into $90.
void serial_trap_set_status(uint8_t status);

// The trap handlers: 1 served, 0 declined.
int serial_trap_on_atn();
int serial_trap_on_send_byte();
int serial_trap_on_receive_byte();
int serial_trap_on_ready();
