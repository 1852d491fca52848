// Real drives on a PC cable, reached through the cable library's function
// table. Without the library every entry point fails cleanly.
#pragma once

#include <cstdint>

// Opens "FSDrive" and "Real Device" and loads the library; the loader's
// result (0 available, -1 not).
int serial_realdrive_init();
int realdrive_init();
// 0 once the driver is open; -1 when the library or the driver is missing.
int realdrive_enable();
void realdrive_disable();
void realdrive_reset();
int realdrive_is_available();
int realdrive_is_open();

// The bus primitives of the real-drive path; each first restarts the speed
// measure, as the cable transfer holds the emulation still.
void realdevice_open(unsigned int device, uint8_t secondary);
void realdevice_close(unsigned int device, uint8_t secondary);
void realdevice_listen(unsigned int device, uint8_t secondary);
void realdevice_talk(unsigned int device, uint8_t secondary);
void realdevice_unlisten();
void realdevice_untalk();
// Bus status: 0 or 0x83.
int realdevice_write(uint8_t data);
// Bus status: 0 or 2, with 0x40 after the last byte.
int realdevice_read(uint8_t *data);
// Closes the driver and drops the library state (for tests and exit).
void realdevice_shutdown();
