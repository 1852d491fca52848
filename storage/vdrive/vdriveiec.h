// The virtual drive's face to the serial bus: the callbacks registered in
// the serial device table and the sixteen channels behind them.
#pragma once

#include <cstdint>

struct vdrive;
struct vdrive_channel;
struct dos_parse_record;

// The result of serial_device_register.
int vdrive_attach_to_bus(unsigned int unit, const char *name);
void vdrive_channels_init();

// Bus statuses: 0, 0x40 with the last byte, 2 on failure, 0x80 without a name.
int vdrive_open_channel(vdrive *drive, const uint8_t *name, unsigned int length,
                        unsigned int secondary);
int vdrive_close_channel(vdrive *drive, unsigned int secondary);
int vdrive_read_channel(vdrive *drive, uint8_t *byte, unsigned int secondary);
int vdrive_write_channel(vdrive *drive, uint8_t byte, unsigned int secondary);
void vdrive_flush_channel(vdrive *drive, unsigned int secondary);
void vdrive_listen_channel(vdrive *drive, unsigned int secondary);

int vdrive_open_write_file(vdrive *drive, vdrive_channel *channel, const dos_parse_record *parse,
                           const uint8_t *name, unsigned int length);
// value 512: more data follows; otherwise the last block ends at value - 1.
int vdrive_flush_block(vdrive *drive, vdrive_channel *channel, int value);
