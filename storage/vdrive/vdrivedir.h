// The directory of the virtual drive: finding, creating and removing the
// 32-byte entries of the disk directory, and the "$" listing.
#pragma once

#include <cstdint>

struct vdrive;
struct vdrive_channel;

// The result of the read of the first directory block.
int vdrive_dir_search_start(vdrive *drive, const uint8_t *name, int length, int type);
// The next matching entry (a copy the next search overwrites), or NULL.
// `drive->entry_cursor` and `drive->dir_buffer` hold the entry on the disk.
uint8_t *vdrive_dir_search_next(vdrive *drive);
void vdrive_dir_new_entry(vdrive_channel *channel, const uint8_t *name, int length, int type);
void vdrive_dir_delete_entry(vdrive *drive, const uint8_t *entry);
// Removes the entry the last search returned: frees its chains, writes the
// BAM and clears its type byte on the disk.
void vdrive_dir_delete_current(vdrive *drive);
void vdrive_dir_release_chain(vdrive *drive, int track, int sector);
// Writes the directory block the last search returned.
int vdrive_dir_write_current(vdrive *drive);
// Bytes written into `output` (10240 bytes), or -1.
int vdrive_build_directory_listing(vdrive *drive, const uint8_t *pattern, int length, int type,
                                   uint8_t *output);
void vdrive_directory_log_init();
