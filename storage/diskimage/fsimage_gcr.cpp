/*
 * Serves tracks and sectors of a G64 image from the GCR track store attached to it or, when it has
 * none, straight from the file. disk_image_read_gcr_image fills the store; from then on a sector
 * read works in memory, while a sector write changes the track in memory and then puts the whole
 * track back into the file. The small helpers seek to an absolute position before each transfer,
 * so no caller depends on where the stream was left. Track numbers count from 1, table and store
 * indexes from 0.
 */
#include "storage/diskimage/fsimage_gcr.h"

#include <climits>
#include <cstring>

#include "core/log.h"
#include "drive/gcr.h"
#include "storage/diskimage/diskimage.h"

namespace {

log_channel gcr_log = LOG_DEFAULT;

// The file: a 12-byte header, H offsets and H speeds of 4 bytes each (even
// entries are whole tracks), then records of a 2-byte length and the
// track bytes. A speed of 4 or more is the offset of a zone map, 2 bits a
// track byte, the first byte in bits 7-6.
constexpr long TABLES_START = 12;
// Two table entries a track, so 84 half tracks fill the 42 slots exactly.
constexpr unsigned int MAX_HALF_TRACKS = 84;
constexpr unsigned int SLOTS = 42;
constexpr unsigned int MIN_LENGTH = 5000;
// Size given to a track that has no record in the file; its bytes are then all 0xFF.
constexpr unsigned int ABSENT_LENGTH = 6250;

// Both tables as read from the file. Entries from half_tracks on are left unset, so an index has
// to be checked against half_tracks first.
struct g64_tables {
    unsigned int half_tracks;
    uint32_t offset[MAX_HALF_TRACKS];
    uint32_t speed[MAX_HALF_TRACKS];
};

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int. The bytes AC 02 00 00 give 0x2AC, or 684, which is where the records can start after
// tables of 84 half tracks: 12 + 8 * 84.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offsets come from the file and can be any 32-bit value. Where long has 32 bits, one above
// LONG_MAX would turn negative in the cast, so it is refused here.
bool seek(FILE *f, uint64_t position)
{
    return position <= uint64_t(LONG_MAX) && fseek(f, static_cast<long>(position), SEEK_SET) == 0;
}

// A short read counts as a failure, and buffer may then be partly filled. The seek also meets the
// C rule that a stream be repositioned between writing and reading.
bool read_at(FILE *f, uint64_t position, void *buffer, size_t size)
{
    return seek(f, position) && fread(buffer, 1, size, f) == size;
}

bool write_at(FILE *f, uint64_t position, const void *buffer, size_t size)
{
    return seek(f, position) && fwrite(buffer, 1, size, f) == size;
}

bool write_le32_at(FILE *f, uint64_t position, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return write_at(f, position, bytes, sizeof bytes);
}

// Reads the header and both tables in one go. Byte 9 is the number of half tracks H; the check
// against 84 keeps the 8 * H bytes within raw and the entries within the arrays. With H = 70, the
// offsets are raw bytes 0 to 279 and the speeds 280 to 559.
bool read_tables(FILE *f, g64_tables *tables)
{
    uint8_t header[TABLES_START];
    if (!read_at(f, 0, header, sizeof header) || header[9] > MAX_HALF_TRACKS) {
        return false;
    }
    tables->half_tracks = header[9];
    uint8_t raw[8 * MAX_HALF_TRACKS];
    if (!read_at(f, TABLES_START, raw, 8 * tables->half_tracks)) {
        return false;
    }
    for (unsigned int i = 0; i < tables->half_tracks; i++) {
        tables->offset[i] = le32(raw + 4 * i);
        tables->speed[i] = le32(raw + 4 * (tables->half_tracks + i));
    }
    return true;
}

// Position of a whole track's offset entry. Entries are 4 bytes and every second one is a whole
// track, hence 8 bytes a track: track 1 is at 12, track 18 at 12 + 8 * 17 = 148. Track must be at
// least 1.
uint64_t offset_entry(unsigned int track) { return TABLES_START + 8 * uint64_t(track - 1); }

// The speed table follows the offset table directly, so its place depends on the file's own half
// track count: with 84, it starts at 12 + 336 = 348 and track 18 is at 484.
uint64_t speed_entry(const g64_tables &tables, unsigned int track)
{
    return TABLES_START + 4 * uint64_t(tables.half_tracks) + 8 * uint64_t(track - 1);
}

// The record's length and bytes; false with the message logged.
bool read_record(FILE *f, uint32_t position, uint8_t *bytes, unsigned int *length)
{
    uint8_t field[2];
    if (!read_at(f, position, field, sizeof field)) {
        log_print_error(gcr_log, "Could not read GCR disk image.");
        return false;
    }
    const unsigned int l = field[0] | field[1] << 8;
    // Checked before the track bytes are read: bytes has room for GCR_TRACK_BYTES, while the field
    // can say up to 65535.
    if (l < MIN_LENGTH || l > GCR_TRACK_BYTES) {
        log_print_error(gcr_log, "Track field length %i is not supported.", static_cast<int>(l));
        return false;
    }
    *length = l;
    if (!read_at(f, uint64_t(position) + 2, bytes, l)) {
        log_print_error(gcr_log, "Could not read GCR disk image.");
        return false;
    }
    return true;
}

// Unpacks a zone map to one zone a byte. The size is rounded up to whole map bytes: a track of
// 6250 bytes has a map of 1563. Zones past length are left as they were.
bool read_zone_map(FILE *f, uint32_t position, unsigned int length, uint8_t *zones)
{
    uint8_t map[(GCR_TRACK_BYTES + 3) / 4];
    const size_t map_bytes = (length + 3) / 4;
    if (!read_at(f, position, map, map_bytes)) {
        return false;
    }
    for (unsigned int i = 0; i < length; i++) {
        // Track byte 5 is in map byte 1, shifted by 6 - 2 * 1 = 4, which takes bits 5-4.
        zones[i] = (map[i / 4] >> (6 - 2 * (i % 4))) & 3;
    }
    return true;
}

// Guards every index of track - 1 into the store. The limit of SLOTS also catches huge numbers:
// 0xFFFFFFFF casts to -1 and passes the track_count test, but not the last one.
bool track_in_file(const disk_image *image, unsigned int track)
{
    return track >= 1 && static_cast<int>(track) <= image->track_count && track <= SLOTS;
}

// The track's bytes and size from the image's GCR store, else from the file
// into buffer; NULL when it cannot be read.
uint8_t *track_of(disk_image *image, unsigned int track, uint8_t *buffer, unsigned int *size)
{
    // The pointer given back leads into the store itself, so a sector put in through it changes
    // the image in memory; buffer stays unused.
    if (image->gcr_store != nullptr) {
        *size = image->gcr_store->track_size[track - 1];
        // A larger size would run past the track's row in the store, and
        // disk_image_write_gcr_track would refuse it.
        if (*size > GCR_TRACK_BYTES) {
            *size = GCR_TRACK_BYTES;
        }
        return image->gcr_store->track_data[track - 1];
    }
    if (disk_image_read_raw_track(image, track, buffer, size) < 0) {
        log_print_error(gcr_log, "Cannot read track %i from GCR image.", static_cast<int>(track));
        return nullptr;
    }
    return buffer;
}

}  // namespace

void g64_init()
{
    // A second call keeps the channel already open.
    if (gcr_log == LOG_DEFAULT) {
        gcr_log = log_open_channel("Filesystem Image GCR");
    }
}

// Loads every slot of the store, those without a track in the file included. Each slot is blanked
// first and then overlaid with its record and zones. The first bad record or map ends the load
// with -1, and the slots after it keep what they held.
int disk_image_read_gcr_image(disk_image *image)
{
    FILE *f = disk_image_stream(image);
    gcr_image *gcr = image->gcr_store;
    g64_tables tables;
    if (f == nullptr || gcr == nullptr || !read_tables(f, &tables)) {
        log_print_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    for (unsigned int i = 0; i < SLOTS; i++) {
        std::memset(gcr->track_data[i], 0xFF, GCR_TRACK_BYTES);
        // All of the zones: a track the file lacks must not keep another
        // disk's zones past its first bytes.
        std::memset(gcr->speed_zone[i], 0, GCR_TRACK_BYTES);
        gcr->track_size[i] = ABSENT_LENGTH;
        // An odd count rounds down: 71 half tracks give 35 whole tracks, so slots 35 to 41 stay
        // blank.
        if (i >= tables.half_tracks / 2 || tables.offset[2 * i] == 0) {
            continue;
        }
        unsigned int length;
        if (!read_record(f, tables.offset[2 * i], gcr->track_data[i], &length)) {
            return -1;
        }
        gcr->track_size[i] = length;
        const uint32_t speed = tables.speed[2 * i];
        // A value of 0 to 3 is the zone of the whole track. A map covers the first length bytes
        // only, and the rest keep the 0 set above.
        if (speed < 4) {
            std::memset(gcr->speed_zone[i], static_cast<int>(speed), GCR_TRACK_BYTES);
        } else if (!read_zone_map(f, speed, length, gcr->speed_zone[i])) {
            log_print_error(gcr_log, "Could not read GCR disk image.");
            return -1;
        }
    }
    return 0;
}

// Reads one track from the file, past the store even when there is one. The buffer must hold
// GCR_TRACK_BYTES whatever the track's length, since it is filled with 0xFF to that size first.
int disk_image_read_raw_track(disk_image *image, unsigned int track, uint8_t *buffer,
                              unsigned int *length)
{
    FILE *f = disk_image_stream(image);
    if (f == nullptr) {
        log_print_error(gcr_log, "Attempt to read without disk image.");
        return -1;
    }
    // A head reaches track 42, but a file of fewer half tracks has no
    // entry for it: the entry read would be one of another table.
    if (!track_in_file(image, track)) {
        log_print_error(gcr_log, "Track %i out of bounds.  Cannot read GCR track.",
                        static_cast<int>(track));
        return -1;
    }
    uint8_t entry[4];
    if (!read_at(f, offset_entry(track), entry, sizeof entry)) {
        log_print_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    std::memset(buffer, 0xFF, GCR_TRACK_BYTES);
    *length = ABSENT_LENGTH;
    const uint32_t position = le32(entry);
    // Offset 0 means that the file has no record for the track. This is a success: the caller gets
    // 6250 bytes of 0xFF.
    if (position == 0) {
        return 0;
    }
    return read_record(f, position, buffer, length) ? 0 : -1;
}

// Writes one track's record and, if speed_zones is given, its speed entry. speed_zones is the
// start of the zones of all tracks, track_bytes that of this track alone. The store is not
// touched, so the caller keeps it in step.
int disk_image_write_gcr_track(disk_image *image, unsigned int track, unsigned int length,
                               const uint8_t *speed_zones, const uint8_t *track_bytes)
{
    FILE *f = disk_image_stream(image);
    if (f == nullptr) {
        log_print_error(gcr_log, "Attempt to write without disk image.");
        return -1;
    }
    if (image->write_protected) {
        log_print_error(gcr_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (!track_in_file(image, track)) {
        log_print_error(gcr_log, "Track %i out of bounds.  Cannot write GCR track.",
                        static_cast<int>(track));
        return -1;
    }
    if (length > GCR_TRACK_BYTES) {
        log_print_error(gcr_log, "Track field length %i is not supported.",
                        static_cast<int>(length));
        return -1;
    }
    g64_tables tables;
    if (!read_tables(f, &tables)) {
        log_print_error(gcr_log, "Could not read GCR disk image header.");
        return -1;
    }
    // The file's own count decides, not track_count. With 70 half tracks, track 36 would have its
    // offset entry at 12 + 8 * 35 = 292, which is the first entry of the speed table.
    if (track > tables.half_tracks / 2) {
        log_print_error(gcr_log, "Track %i out of bounds.  Cannot write GCR track.",
                        static_cast<int>(track));
        return -1;
    }

    uint64_t position = tables.offset[2 * (track - 1)];
    // A track without a record gets one at the end of the file. The offset entry has 32 bits, so a
    // file that has grown past them cannot take another track.
    if (position == 0) {
        const long end = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
        if (end <= 0 || uint64_t(end) > UINT32_MAX) {
            log_print_error(gcr_log, "Could not extend GCR disk image.");
            return -1;
        }
        position = uint64_t(end);
        if (!write_le32_at(f, offset_entry(track), static_cast<uint32_t>(position))) {
            log_print_error(gcr_log, "Could not write GCR disk image.");
            return -1;
        }
    }
    // The bytes past the track's length are written as 0.
    uint8_t record[2 + GCR_TRACK_BYTES] = {uint8_t(length), uint8_t(length >> 8)};
    std::memcpy(record + 2, track_bytes, length);
    // The record is written at full size whatever the length, so one appended here has room for a
    // longer track later on.
    if (!write_at(f, position, record, sizeof record) || fflush(f) != 0) {
        log_print_error(gcr_log, "Could not write GCR disk image.");
        return -1;
    }
    if (speed_zones == nullptr) {
        return 0;
    }

    // Counts how many bytes from the track's start share its first zone. The speed entry can hold
    // one zone only, so the run must cover the track's length; zones past it do not matter. With a
    // length of 6250, a change at byte 6250 passes and one at 6249 does not.
    const uint8_t *zones = speed_zones + size_t(track - 1) * GCR_TRACK_BYTES;
    unsigned int same = 0;
    while (same < GCR_TRACK_BYTES && zones[same] == zones[0]) {
        same++;
    }
    if (same < length || zones[0] > 3) {
        log_print_error(gcr_log, "Saving different speed zones is not supported yet.");
        return -1;
    }
    // The entry is the offset of a zone map, and a plain zone written over it would cut the map
    // off from its track.
    if (tables.speed[2 * (track - 1)] >= 4) {
        log_print_error(gcr_log, "Adding new speed zones is not supported yet.");
        return -1;
    }
    if (!write_le32_at(f, speed_entry(tables, track), zones[0]) || fflush(f) != 0) {
        log_print_error(gcr_log, "Could not write GCR disk image.");
        return -1;
    }
    return 0;
}

// Finds the sector in the track's GCR bytes and decodes it into buffer. Without a store, the whole
// track is read from the file for each sector.
int g64_read_sector(disk_image *image, uint8_t *buffer, unsigned int track, unsigned int sector)
{
    if (!track_in_file(image, track)) {
        log_print_error(gcr_log, "Track %i out of bounds.  Cannot read GCR track.",
                        static_cast<int>(track));
        return -1;
    }
    uint8_t local[GCR_TRACK_BYTES];
    unsigned int size = 0;
    const uint8_t *data = track_of(image, track, local, &size);
    if (data == nullptr) {
        return -1;
    }
    if (gcr_fetch_sector(data, size, buffer, track, sector) < 0) {
        log_print_error(gcr_log, "Cannot find track: %i sector: %i within GCR image.",
                        static_cast<int>(track), static_cast<int>(sector));
        return -1;
    }
    return 0;
}

// Reads, changes and writes back a whole track, because a sector has no fixed place in the file:
// it must be found within the GCR bytes.
int g64_write_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                     unsigned int sector)
{
    if (!track_in_file(image, track)) {
        log_print_error(gcr_log, "Track %i out of bounds.  Cannot write GCR sector",
                        static_cast<int>(track));
        return -1;
    }
    uint8_t local[GCR_TRACK_BYTES];
    unsigned int size = 0;
    uint8_t *data = track_of(image, track, local, &size);
    if (data == nullptr) {
        return -1;
    }
    if (gcr_store_sector(data, size, buffer, track, sector) < 0) {
        log_print_error(gcr_log, "Could not find track %i sector %i in disk image",
                        static_cast<int>(track), static_cast<int>(sector));
        return -1;
    }
    // Without a store there are no zones to hand on; the null pointer leaves the track's speed
    // entry as it is.
    const uint8_t *zones =
        image->gcr_store != nullptr ? &image->gcr_store->speed_zone[0][0] : nullptr;
    if (disk_image_write_gcr_track(image, track, size, zones, data) < 0) {
        log_print_error(gcr_log, "Failed writing track %i to disk image.", static_cast<int>(track));
        return -1;
    }
    return 0;
}
