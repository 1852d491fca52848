// Relative files of the virtual drive: fixed-length records reached by
// number, with side sectors listing the data blocks and, on the 1581 and
// 8250 formats, a super side sector listing the side-sector groups.
#pragma once

#include <cstdint>

struct vdrive;
struct vdrive_channel;
struct dos_parse_record;

// Bus status.
int rel_file_open(vdrive *drive, vdrive_channel *channel, const dos_parse_record *parse,
                  const uint8_t *name, unsigned int length);
// A DOS code.
int rel_file_seek(vdrive *drive, vdrive_channel *channel, int record_low, int record_high,
                  int position);
int rel_file_get(vdrive *drive, vdrive_channel *channel, uint8_t *byte);
int rel_file_put(vdrive *drive, vdrive_channel *channel, uint8_t byte);
void rel_file_next_record_on_listen(vdrive *drive, vdrive_channel *channel);
void rel_file_close(vdrive *drive, vdrive_channel *channel);
void rel_file_log_init();
