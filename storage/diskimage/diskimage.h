// Disk images: the geometry of every supported format, the record of an
// attached image, and sector access dispatched to an image file or to a
// real drive on the serial bus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/log.h"

struct gcr_image;
struct fsimage;

// Format ids.
constexpr unsigned int DISK_IMAGE_TYPE_QDI = 0;  // D64 layout behind a 64-byte header
constexpr unsigned int DISK_IMAGE_TYPE_G64 = 100;
constexpr unsigned int DISK_IMAGE_TYPE_D64 = 1541;
constexpr unsigned int DISK_IMAGE_TYPE_D71 = 1571;
constexpr unsigned int DISK_IMAGE_TYPE_D81 = 1581;
constexpr unsigned int DISK_IMAGE_TYPE_D67 = 2040;
constexpr unsigned int DISK_IMAGE_TYPE_D80 = 8050;
constexpr unsigned int DISK_IMAGE_TYPE_D82 = 8250;

constexpr int DISK_IMAGE_DEVICE_FS = 0;
constexpr int DISK_IMAGE_DEVICE_REAL = 1;

// Room of a D64 error table: the blocks of 42 tracks.
constexpr int DISK_IMAGE_MAX_ERROR_BYTES = 802;

struct disk_image {
    disk_image();
    ~disk_image();
    disk_image(const disk_image &) = delete;
    disk_image &operator=(const disk_image &) = delete;

    std::unique_ptr<fsimage> file_side;  // file images only
    int write_protected = 0;
    int device_kind = DISK_IMAGE_DEVICE_FS;
    unsigned int format = 0;
    int track_count = 0;
    gcr_image *gcr_store = nullptr;          // G64 track store, owned by the drive
    std::unique_ptr<uint8_t[]> error_bytes;  // one per block, DISK_IMAGE_MAX_ERROR_BYTES long
};

// Geometry. Messages go to "Disk Access"; unknown types and tracks give 0.
unsigned int disk_image_sectors_of_track(unsigned int type, unsigned int track);
unsigned int disk_image_speed_zone_1541(unsigned int index);  // index = track - 1
unsigned int disk_image_speed_zone_1571(unsigned int index);
// The linear block of a track and sector, -1 when out of range; 0 for a real drive.
int disk_image_block_of(const disk_image *image, unsigned int track, unsigned int sector);

void disk_image_side_new(disk_image *image);
void disk_image_side_free(disk_image *image);
void disk_image_set_file_name(disk_image *image, const char *name);
void disk_image_set_file_name_if_file(disk_image *image, const char *name);
// NULL when the record has no name.
const char *disk_image_file_name(const disk_image *image);
const char *disk_image_file_name_if_file(const disk_image *image);
FILE *disk_image_stream(const disk_image *image);

int disk_image_attach_open(disk_image *image);
int disk_image_detach_close(disk_image *image);
// 0, a DOS error code, or -1.
int disk_image_get_sector(disk_image *image, uint8_t *buffer, unsigned int track,
                          unsigned int sector);
int disk_image_put_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                          unsigned int sector);
// After track_count grew: writes what the file keeps of its geometry (a
// QDI's track byte, a D64's error bytes behind its new last block). 0 or -1.
int disk_image_write_track_count(disk_image *image);

void disk_image_log_attach(const disk_image *image, log_channel channel, unsigned int unit,
                           const char *type_name);
void disk_image_log_detach(const disk_image *image, log_channel channel, unsigned int unit,
                           const char *type_name);

void disk_image_init();
int disk_image_resources_init();
int disk_image_cmdline_options_init();
void disk_image_shutdown();
