/*
 * Creates empty disk images. Block formats become a run of zeroed 256-byte blocks, with a header
 * in front for QDI, while a G64 is written as header, two tables and one encoded record per track.
 * The type is checked before the file is opened, and from then on a failed write removes the file,
 * so a caller is left with a complete image or none. No filesystem is laid down, as the sectors
 * hold only zeros.
 */
#include "storage/diskimage/fsimage_create.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "drive/gcr.h"
#include "storage/diskimage/diskimage.h"

namespace {

log_channel create_log = LOG_DEFAULT;

constexpr uint8_t QDI_HEADER_START[9] = {0x43, 0x15, 0x41, 0x64,  // magic
                                         0x01, 0x02,              // version 1.2
                                         0x01,                    // 1541
                                         35,   0x01};

// Counts the blocks alone, such as 683 * 256 = 174848 for a D64; the QDI header comes on top. G64
// gives -1 like an unknown type, so the caller has to let it through by name.
long size_of_type(unsigned int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
        return 174848;
    case DISK_IMAGE_TYPE_D71:
        return 349696;
    case DISK_IMAGE_TYPE_D81:
        return 819200;
    case DISK_IMAGE_TYPE_D67:
        return 176640;
    case DISK_IMAGE_TYPE_D80:
        return 533248;
    case DISK_IMAGE_TYPE_D82:
        return 1066496;
    default:
        return -1;
    }
}

// A half-written image would later probe as garbage or not at all: a failed
// creation takes away the file it made.
int discard(FILE *f, const char *name)
{
    fclose(f);
    remove(name);
    return -1;
}

constexpr int G64_HALF_TRACKS = 84;
constexpr int G64_TRACKS = 42;
constexpr uint32_t G64_RECORD = 2 + GCR_TRACK_BYTES;
// The track records start behind the 12-byte header and two tables of 84 four-byte entries: 12 + 8
// * 84 = 684.
constexpr uint32_t G64_FIRST_RECORD = 12 + 8 * G64_HALF_TRACKS;

bool write_le32_table(FILE *f, uint32_t (*even_entry)(int track_index))
{
    uint8_t table[4 * G64_HALF_TRACKS] = {};
    for (int i = 0; i < G64_TRACKS; i++) {
        const uint32_t v = even_entry(i);
        for (int b = 0; b < 4; b++) {
            // Entries count half tracks, so whole track i sits at byte 8 * i and the half track
            // after it keeps the value 0, meaning no data. Shifting the bytes out gives
            // little-endian order on any host.
            table[8 * i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
    }
    return fwrite(table, 1, sizeof table, f) == sizeof table;
}

// Every track formatted: its sectors one after the other, each with 256
// zero bytes and the ID $A0 $A0.
int write_g64(FILE *f, const char *name)
{
    const uint8_t header[12] = {'G',
                                'C',
                                'R',
                                '-',
                                '1',
                                '5',
                                '4',
                                '1',
                                0,
                                G64_HALF_TRACKS,
                                uint8_t(GCR_TRACK_BYTES),
                                uint8_t(GCR_TRACK_BYTES >> 8)};
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        log_print_error(create_log, "Cannot write GCR header.");
        return discard(f, name);
    }
    // The offsets assume that each record has the same full size: track 1 lies at 684, track 2 at
    // 684 + G64_RECORD. The order of the writes below has to match them.
    if (!write_le32_table(f, [](int i) { return G64_FIRST_RECORD + uint32_t(i) * G64_RECORD; })) {
        log_print_error(create_log, "Cannot write track header.");
        return discard(f, name);
    }
    if (!write_le32_table(f, [](int i) { return uint32_t(disk_image_speed_zone_1541(i)); })) {
        log_print_error(create_log, "Cannot write speed header.");
        return discard(f, name);
    }
    uint8_t block[GCR_DATA_BLOCK] = {0x07};
    for (unsigned int track = 1; track <= G64_TRACKS; track++) {
        // The used length depends on the speed zone and is stored in the record's first two bytes,
        // low byte first; the record itself keeps its full size.
        const unsigned int length = gcr_zone_sizes[disk_image_speed_zone_1541(track - 1)];
        uint8_t record[G64_RECORD];
        record[0] = static_cast<uint8_t>(length);
        record[1] = static_cast<uint8_t>(length >> 8);
        // Filling the track first leaves $FF in whatever room remains behind the last sector.
        std::memset(record + 2, 0xFF, GCR_TRACK_BYTES);
        const unsigned int sectors = disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, track);
        for (unsigned int s = 0; s < sectors; s++) {
            gcr_encode_sector(block, record + 2 + s * GCR_SECTOR_BYTES, track, s, 0xA0, 0xA0, 0);
        }
        if (fwrite(record, 1, sizeof record, f) != sizeof record) {
            log_print_error(create_log, "Cannot write track data.");
            return discard(f, name);
        }
    }
    // Buffered data may fail to reach the disk only now. The file is closed either way, so
    // discard, which would close it again, cannot be used.
    if (fclose(f) != 0) {
        log_print_error(create_log, "Cannot write track data.");
        remove(name);
        return -1;
    }
    return 0;
}

}  // namespace

void disk_image_creation_init()
{
    if (create_log == LOG_DEFAULT) {
        create_log = log_open_channel("Disk Create");
    }
}

int disk_image_new_file(const char *name, unsigned int type)
{
    const long size = size_of_type(type);
    // Has to be decided before fopen, because opening with "wb" empties an existing file: a wrong
    // type leaves that file as it was.
    if (size < 0 && type != DISK_IMAGE_TYPE_G64) {
        log_print_error(create_log, "Wrong image type.  Cannot create disk image.");
        return -1;
    }

    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        log_print_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    if (type == DISK_IMAGE_TYPE_G64) {
        return write_g64(f, name);
    }
    if (type == DISK_IMAGE_TYPE_QDI) {
        uint8_t header[64] = {};
        // Byte 7 of this start is the track count, 35, the same byte that
        // fsimage_write_track_count updates later; the rest of the 64 bytes stays zero.
        for (size_t i = 0; i < sizeof QDI_HEADER_START; i++) {
            header[i] = QDI_HEADER_START[i];
        }
        if (fwrite(header, 1, sizeof header, f) != sizeof header) {
            log_print_error(create_log, "Cannot write QDI header to disk image `%s'.", name);
            return discard(f, name);
        }
    }
    const uint8_t block[256] = {};
    // The sizes are whole multiples of 256, so the division loses nothing; a D64 takes 683 rounds.
    for (long i = 0; i < size / 256; i++) {
        if (fwrite(block, 1, sizeof block, f) != sizeof block) {
            log_print_error(create_log, "Cannot seek to end of disk image `%s'.", name);
            return discard(f, name);
        }
    }
    if (fclose(f) != 0) {
        log_print_error(create_log, "Cannot seek to end of disk image `%s'.", name);
        remove(name);
        return -1;
    }
    return 0;
}
