// The file-system device: a host directory served as a disk drive on the
// serial bus for units 8 to 11. Programs load, save and list raw and P00
// files there, load the first program of a tape image and send a few DOS
// commands on channel 15. Everything a program names is kept inside the
// unit's root, the directory as last set from outside the device; the
// device's own "cd" moves within the root and never changes the process's
// current directory.
//
// The entry points of the key and option tables, shutdown and the bus
// registration are declared in services/storage.h.
#pragma once

#include <cstdint>

struct vdrive;

// Makes the directory the unit's root and current directory (its key
// "FSDevice%dDir"); other units log "Invalid unit number %d.".
void fsdevice_set_directory(const char *directory, unsigned int unit);
// The unit's directory as its key holds it; NULL with an error for other
// units.
const char *fsdevice_get_path(unsigned int unit);

// The serial callbacks; the context's `unit` picks the unit.
int fsdevice_open_channel(vdrive *drive, const uint8_t *name, unsigned int length,
                          unsigned int secondary);
int fsdevice_close_channel(vdrive *drive, unsigned int secondary);
int fsdevice_read_channel(vdrive *drive, uint8_t *byte, unsigned int secondary);
int fsdevice_write_channel(vdrive *drive, uint8_t byte, unsigned int secondary);
// Runs the command collected on channel 15.
void fsdevice_flush_channel(vdrive *drive, unsigned int secondary);
