// The GCR code of the 1541 disk format and a unit's whole disk held as the
// GCR bytes that pass under the head: every 4 data bytes become 5 disk
// bytes, sectors are found behind SYNC marks (runs of $FF bytes), and each
// track is circular.
#pragma once

#include <cstdint>

struct drive_state;

constexpr int GCR_MAX_TRACKS = 70;
constexpr unsigned int GCR_TRACK_BYTES = 7928;  // room of one track slot
constexpr unsigned int GCR_SECTOR_BYTES = 360;  // a sector image as encoded
constexpr unsigned int GCR_DATA_BLOCK = 260;    // $07, 256 bytes, checksum, $00, $00
constexpr unsigned int GCR_DATA_BLOCK_GCR = 325;

// Slot t - 1 holds track t; on double-sided disks slots 35-69 are side 1.
struct gcr_image {
    uint8_t track_data[GCR_MAX_TRACKS][GCR_TRACK_BYTES];
    uint8_t speed_zone[GCR_MAX_TRACKS][GCR_TRACK_BYTES];  // zone 0-3 of each track byte
    uint32_t track_size[GCR_MAX_TRACKS];
};

// Track length of speed zones 0 to 3.
extern const unsigned int gcr_zone_sizes[4];

gcr_image *gcr_image_new();
void gcr_image_free(gcr_image *image);

// 4 bytes to 5 GCR bytes, and back; a 5-bit value that is no code decodes to 0.
void gcr_encode_group(const uint8_t *in, uint8_t *out);
void gcr_decode_group(const uint8_t *in, uint8_t *out);

// Writes the 360-byte sector image of a prepared 260-byte data block.
// Errors 20 (header id $FF), 27 (header checksum inverted) and 29 (first ID
// byte inverted) show in the header; any other code writes a normal sector.
void gcr_encode_sector(const uint8_t *block, uint8_t *out, unsigned int track, unsigned int sector,
                       uint8_t id1, uint8_t id2, int error);
// The position after the first 5 GCR bytes of the sector's header, or -1.
int gcr_find_header(unsigned int track, unsigned int sector, const uint8_t *data,
                    unsigned int length);
// The position of the first byte after the next SYNC within 499 bytes, or -1.
int gcr_skip_sync(unsigned int position, const uint8_t *data, unsigned int length);
// Decodes the 325 GCR bytes from position (circular) into 260 bytes.
void gcr_decode_block(uint8_t *out, unsigned int position, const uint8_t *data,
                      unsigned int length);
// A sector's 256 data bytes out of, or into, a track: 0 or -1 when its
// header or data SYNC (or, reading, its data block id) is missing.
int gcr_fetch_sector(const uint8_t *data, unsigned int length, uint8_t *out, unsigned int track,
                     unsigned int sector);
int gcr_store_sector(uint8_t *data, unsigned int length, const uint8_t *in, unsigned int track,
                     unsigned int sector);

// Track sizes and speed zones of slots 0-41 (single-sided map) or 0-69.
void gcr_set_zones_single_sided(drive_state *drive);
void gcr_set_zones_double_sided(drive_state *drive);
