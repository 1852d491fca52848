/*
 * Turns 256-byte sectors into GCR disk bytes and back, on circular tracks. Fetching and storing
 * share one path: gcr_find_header finds the header naming the track and sector, gcr_skip_sync
 * moves on to the block behind the next SYNC, and the group coder converts 260 bytes to or from
 * 325. Positions wrap at the track length, so a sector may straddle the end of the buffer.
 */
#include "drive/gcr.h"

#include <cstring>

#include "core/lib.h"
#include "drive/drive.h"
#include "storage/diskimage/diskimage.h"

namespace {

// The 5-bit code of each nibble: no code has more than two 0 bits in a row.
constexpr uint8_t nibble_code[16] = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                     0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};

// The inverse of nibble_code, built at compile time. The 16 values that are no code keep the 0 of
// the initialiser.
constexpr auto code_nibble = [] {
    struct table {
        uint8_t value[32];
    } t{};
    for (uint8_t n = 0; n < 16; n++) {
        t.value[nibble_code[n]] = n;
    }
    return t;
}();

constexpr uint8_t HEADER_ID = 0x08;
constexpr uint8_t DATA_ID = 0x07;
constexpr uint8_t SYNC = 0xFF;
constexpr unsigned int SYNC_SEARCH = 499;  // bytes from a header to its data SYNC at most

// A step along a circular track.
unsigned int next(unsigned int position, unsigned int length)
{
    return position + 1 < length ? position + 1 : 0;
}

void encode_groups(const uint8_t *in, uint8_t *out, unsigned int groups)
{
    // Input moves 4 bytes a group and output 5: the 2 header groups make 10 bytes, the 65 groups
    // of a data block 325.
    for (unsigned int g = 0; g < groups; g++) {
        gcr_encode_group(in + 4 * g, out + 5 * g);
    }
}

// The sector's data SYNC: from the header, the first byte after it, or -1.
int find_data(unsigned int track, unsigned int sector, const uint8_t *data, unsigned int length)
{
    const int header = gcr_find_header(track, sector, data, length);
    if (header < 0) {
        return -1;
    }
    return gcr_skip_sync(static_cast<unsigned int>(header), data, length);
}

void set_zones(drive_state *drive, int slots, unsigned int (*zone_of)(unsigned int))
{
    gcr_image *gcr = drive->gcr;
    for (int i = 0; i < slots; i++) {
        // zone_of gets the slot index, not the track number, so track 1 is asked for as 0. The
        // zone bytes fill the slot's whole room, past track_size too.
        const unsigned int zone = zone_of(static_cast<unsigned int>(i));
        gcr->track_size[i] = gcr_zone_sizes[zone];
        std::memset(gcr->speed_zone[i], static_cast<int>(zone), GCR_TRACK_BYTES);
    }
}

}  // namespace

const unsigned int gcr_zone_sizes[4] = {6250, 6666, 7142, 7692};

gcr_image *gcr_image_new()
{
    return static_cast<gcr_image *>(mem_alloc_zeroed(1, sizeof(gcr_image)));
}

void gcr_image_free(gcr_image *image) { mem_free(image); }

void gcr_encode_group(const uint8_t *in, uint8_t *out)
{
    uint64_t bits = 0;
    for (int i = 0; i < 4; i++) {
        // Each input byte adds ten bits, so four fill the low 40. $08 becomes 01010 01001, which
        // is why an encoded header starts with $52.
        bits = bits << 10 | uint64_t(nibble_code[in[i] >> 4]) << 5 | nibble_code[in[i] & 0x0F];
    }
    for (int i = 0; i < 5; i++) {
        out[i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
    }
}

void gcr_decode_group(const uint8_t *in, uint8_t *out)
{
    uint64_t bits = 0;
    for (int i = 0; i < 5; i++) {
        bits = bits << 8 | in[i];
    }
    for (int i = 0; i < 4; i++) {
        // The shifts run 35, 25, 15, 5 for the high codes and 30, 20, 10, 0 for the low ones, so
        // the top ten bits give the first byte.
        const unsigned int high = (bits >> (35 - 10 * i)) & 0x1F;
        const unsigned int low = (bits >> (30 - 10 * i)) & 0x1F;
        out[i] = static_cast<uint8_t>(code_nibble.value[high] << 4 | code_nibble.value[low]);
    }
}

void gcr_encode_sector(const uint8_t *block, uint8_t *out, unsigned int track, unsigned int sector,
                       uint8_t id1, uint8_t id2, int error)
{
    if (error == 29) {
        id1 = static_cast<uint8_t>(~id1);
    }
    // The ID byte is inverted before this sum, so with error 29 the checksum still matches the
    // header. Error 27 inverts the finished sum instead.
    uint8_t checksum = static_cast<uint8_t>(track ^ sector ^ id2 ^ id1);
    if (error == 27) {
        checksum = static_cast<uint8_t>(~checksum);
    }
    const uint8_t header[8] = {error == 20 ? SYNC : HEADER_ID,
                               checksum,
                               static_cast<uint8_t>(sector),
                               static_cast<uint8_t>(track),
                               id2,
                               id1,
                               0x0F,
                               0x0F};
    // Layout of the 360 bytes: 5 SYNC, 10 header, 9 gap, 5 SYNC, 325 data and 6 gap, so the data
    // block starts at 29 and the last gap at 354.
    std::memset(out, SYNC, 5);
    encode_groups(header, out + 5, 2);
    std::memset(out + 15, 0x55, 9);
    std::memset(out + 24, SYNC, 5);
    encode_groups(block, out + 29, GCR_DATA_BLOCK / 4);
    std::memset(out + 354, 0x55, 6);
}

int gcr_find_header(unsigned int track, unsigned int sector, const uint8_t *data,
                    unsigned int length)
{
    unsigned int position = 0;
    unsigned int skipped = 0;  // SYNC bytes over the whole search
    bool wrapped = false;
    while (position < length && !wrapped) {
        // Looking for a SYNC does not wrap: running off the end here fails the search. Only SYNC
        // runs and header bytes cross position 0, and the pass that does so is the last.
        while (data[position] != SYNC) {
            if (++position == length) {
                return -1;
            }
        }
        while (data[position] == SYNC) {
            position = next(position, length);
            wrapped = wrapped || position == 0;
            if (++skipped >= length) {
                return -1;
            }
        }
        uint8_t gcr[5];
        for (uint8_t &byte : gcr) {
            byte = data[position];
            position = next(position, length);
            wrapped = wrapped || position == 0;
        }
        uint8_t header[4];
        gcr_decode_group(gcr, header);
        // The checksum in header[1] and the disk ID in the second group play no part in the match.
        // A sector written with error 27 or 29 is therefore still found, one with error 20 is not.
        if (header[0] == HEADER_ID && header[2] == sector && header[3] == track) {
            return static_cast<int>(position);
        }
    }
    return -1;
}

int gcr_skip_sync(unsigned int position, const uint8_t *data, unsigned int length)
{
    if (length == 0) {
        return -1;
    }
    position %= length;
    // After gcr_find_header the position is still inside the header. On a sector from
    // gcr_encode_sector the data SYNC comes 14 bytes on: 5 of the second header group and 9 of
    // gap.
    for (unsigned int steps = 0; data[position] != SYNC; position = next(position, length)) {
        if (++steps >= SYNC_SEARCH) {
            return -1;
        }
    }
    // A track that is SYNC all round has no byte after it.
    for (unsigned int skipped = 0; data[position] == SYNC; position = next(position, length)) {
        if (++skipped >= length) {
            return -1;
        }
    }
    return static_cast<int>(position);
}

void gcr_decode_block(uint8_t *out, unsigned int position, const uint8_t *data, unsigned int length)
{
    // Without this exit the modulo below would divide by zero.
    if (length == 0) {
        std::memset(out, 0, GCR_DATA_BLOCK);
        return;
    }
    position %= length;
    for (unsigned int g = 0; g < GCR_DATA_BLOCK / 4; g++) {
        uint8_t gcr[5];
        for (uint8_t &byte : gcr) {
            byte = data[position];
            position = next(position, length);
        }
        gcr_decode_group(gcr, out + 4 * g);
    }
}

int gcr_fetch_sector(const uint8_t *data, unsigned int length, uint8_t *out, unsigned int track,
                     unsigned int sector)
{
    const int position = find_data(track, sector, data, length);
    if (position < 0) {
        return -1;
    }
    uint8_t block[GCR_DATA_BLOCK];
    gcr_decode_block(block, static_cast<unsigned int>(position), data, length);
    if (block[0] != DATA_ID) {
        return -1;
    }
    // Copied only once the block id has matched, so a failed fetch leaves the caller's buffer as
    // it was.
    std::memcpy(out, block + 1, 256);
    return 0;
}

int gcr_store_sector(uint8_t *data, unsigned int length, const uint8_t *in, unsigned int track,
                     unsigned int sector)
{
    const int found = find_data(track, sector, data, length);
    if (found < 0) {
        return -1;
    }
    // The two bytes after the checksum stay 0 from this initialiser.
    uint8_t block[GCR_DATA_BLOCK] = {DATA_ID};
    uint8_t checksum = 0;
    for (int i = 0; i < 256; i++) {
        block[1 + i] = in[i];
        checksum ^= in[i];
    }
    block[257] = checksum;
    uint8_t gcr[GCR_DATA_BLOCK_GCR];
    encode_groups(block, gcr, GCR_DATA_BLOCK / 4);
    // Writing starts behind the data SYNC already on the track, so header, gaps and SYNC marks
    // stay and the sector keeps its place.
    unsigned int position = static_cast<unsigned int>(found);
    for (uint8_t byte : gcr) {
        data[position] = byte;
        position = next(position, length);
    }
    return 0;
}

void gcr_set_zones_single_sided(drive_state *drive)
{
    set_zones(drive, 42, disk_image_speed_zone_1541);
}

void gcr_set_zones_double_sided(drive_state *drive)
{
    set_zones(drive, GCR_MAX_TRACKS, disk_image_speed_zone_1571);
}
