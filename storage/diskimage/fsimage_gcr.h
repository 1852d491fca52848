// G64 image files: GCR tracks loaded into and written back from the track
// store, and sector access through the GCR codec.
#pragma once

#include <cstdint>

struct disk_image;

int disk_image_read_gcr_image(disk_image *image);
int disk_image_read_raw_track(disk_image *image, unsigned int track, uint8_t *buffer,
                              unsigned int *length);
int disk_image_write_gcr_track(disk_image *image, unsigned int track, unsigned int length,
                               const uint8_t *speed_zones, const uint8_t *track_bytes);
int g64_read_sector(disk_image *image, uint8_t *buffer, unsigned int track, unsigned int sector);
int g64_write_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                     unsigned int sector);
void g64_init();
