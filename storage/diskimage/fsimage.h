// The file side of a disk image: its stream through the compressed-file
// layer, opening with the format probe, and sector access with the image's
// error bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct disk_image;

struct fsimage {
    FILE *stream = nullptr;
    std::string file_name;
};

// Opens the file for update, else read-only (then write-protected), and
// probes its format. 0 or -1.
int fsimage_open(disk_image *image);
// 0, the DOS code of the block's error byte, 66 (no such block), 74 (no
// image) or -1.
int fsimage_get_sector(disk_image *image, uint8_t *buffer, unsigned int track, unsigned int sector);
int fsimage_put_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                       unsigned int sector);
int fsimage_write_track_count(disk_image *image);
// The DOS code of a D64 error byte; 0 for "no error" and unknown values.
int fsimage_dos_code_of_error_byte(uint8_t error);
void fsimage_init();
