/*
 * Gives DOS-level access to a mounted disk image: it picks the layout from the image format, keeps
 * a copy of the block allocation map in memory, and finds, takes and frees blocks in it. Binding
 * sets the geometry, then the image, then loads the map, and each step needs the one before.
 * Allocation changes only the map in memory, which reaches the image when it is stored explicitly.
 * The marking and lookup functions take a geometry number and a map pointer instead of a drive, so
 * they also work on a map that is not the drive's own.
 */
#include "storage/vdrive/vdrive.h"

#include <cstring>
#include <string>

#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "services/storage.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdrivedir.h"
#include "storage/vdrive/vdriveiec.h"
#include "storage/vdrive/vdriveinternal.h"
#include "storage/vdrive/vdriverel.h"

namespace {

log_channel vdrive_log = LOG_DEFAULT;
log_channel vdrive_snapshot_log = LOG_DEFAULT;

struct last_block_record {
    int track = 0, sector = 0;
    uint8_t block[256] = {};
};
last_block_record last_block;

struct bam_block_location {
    int track, sector;
};

// Where a format keeps its header, directory and map blocks. The name and id offsets count from
// the start of the map in memory, whose first 256 bytes are the header block.
struct geometry_row {
    int header_track, header_sector;
    int name_offset, id_offset;
    int dir_track, dir_sector;
    int bam_block_count;
    bam_block_location bam_blocks[5];
};

// The geometry number is the index, so the rows cannot be reordered. Block i of a row lands at 256
// * i in the map: the 1571's block from track 53 starts at 256, as does the 8050's block from
// 38/0. The fixed offsets in bam_entry and in the build and clear functions rely on this.
constexpr geometry_row geometry_table[6] = {
    {18, 0, 144, 162, 18, 1, 1, {{18, 0}}},                                   // 1541
    {18, 0, 144, 162, 18, 1, 2, {{18, 0}, {53, 0}}},                          // 1571
    {40, 0, 4, 22, 40, 3, 3, {{40, 0}, {40, 1}, {40, 2}}},                    // 1581
    {39, 0, 6, 24, 39, 1, 3, {{39, 0}, {38, 0}, {38, 3}}},                    // 8050
    {39, 0, 6, 24, 39, 1, 5, {{39, 0}, {38, 0}, {38, 3}, {38, 6}, {38, 9}}},  // 8250
    {18, 0, 144, 162, 18, 1, 1, {{18, 0}}},                                   // 2040
};

// Furthest distance from the header track that vdrive_alloc_first_block tries, by geometry number:
// 18 + 22 reaches track 40 on a 1541, 18 + 52 reaches track 70 on a 1571.
constexpr int search_radius[6] = {22, 52, 40, 39, 39, 22};

bool geometry_known(int geometry) { return geometry >= 0 && geometry <= 5; }

// Where a track's free count and bitmap live in the BAM copy; false when the
// format has no entry for the track.
bool bam_entry(int geometry, int track, int *count_at, int *bitmap_at, int *bitmap_bytes,
               const uint8_t *bam)
{
    if (track < 1) {
        return false;
    }
    switch (geometry) {
    case VDRIVE_GEOMETRY_1541:
    case VDRIVE_GEOMETRY_2040:
        // Four bytes per track, the count and then three bitmap bytes: track 18 is at 72. Tracks
        // from 36 up have an area of their own, starting at 4 * 36 + 48 = 192.
        if (track <= 35) {
            *count_at = 4 * track;
        } else if (track <= 42) {
            *count_at = 4 * track + 48;
        } else {
            return false;
        }
        *bitmap_at = *count_at + 1;
        *bitmap_bytes = 3;
        return true;
    case VDRIVE_GEOMETRY_1571:
        // The second side splits its entries: the counts are single bytes at the end of the first
        // block, track 36 at 185 + 36 = 221, and the bitmaps open the second block, track 36 at 3
        // * 36 + 148 = 256.
        if (track <= 35) {
            *count_at = 4 * track;
            *bitmap_at = *count_at + 1;
        } else if (track <= 70) {
            *count_at = 185 + track;
            *bitmap_at = 3 * track + 148;
        } else {
            return false;
        }
        *bitmap_bytes = 3;
        return true;
    case VDRIVE_GEOMETRY_1581:
        // Six bytes per track and forty tracks per block, after 16 bytes of block head: track 1 is
        // at 272, track 41 at 6 * 41 + 282 = 528.
        if (track <= 40) {
            *count_at = 6 * track + 266;
        } else if (track <= 80) {
            *count_at = 6 * track + 282;
        } else {
            return false;
        }
        *bitmap_at = *count_at + 1;
        *bitmap_bytes = 5;
        return true;
    case VDRIVE_GEOMETRY_8050:
    case VDRIVE_GEOMETRY_8250: {
        const int blocks = geometry == VDRIVE_GEOMETRY_8050 ? 2 : 4;
        for (int i = 1; i <= blocks; ++i) {
            // Each map block states its own track range in bytes 4 and 5, the upper bound
            // exclusive. These must be filled in before a track can be found; in a zeroed map none
            // matches. With the range 1 to 51 in the first such block, track 10 is at 256 + 6 + 5
            // * 9 = 307.
            const uint8_t *b = bam + 256 * i;
            if (b[4] <= track && b[5] > track) {
                const int at = 256 * i + 6 + 5 * (track - b[4]);
                // The range bytes may come from a disk and be wrong, so an entry that would run
                // past its block is refused. With first track 1 the last one that fits is track
                // 50, whose five bytes end at offset 255 of the block.
                if (at + 4 >= 256 * (i + 1)) {
                    return false;
                }
                *count_at = at;
                *bitmap_at = at + 1;
                *bitmap_bytes = 4;
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

// The bit of a sector, or false when the sector lies outside the entry.
bool sector_bit(int geometry, const uint8_t *bam, int track, int sector, int *count_at,
                int *byte_at, uint8_t *mask)
{
    int bitmap_at = 0, bytes = 0;
    if (!bam_entry(geometry, track, count_at, &bitmap_at, &bytes, bam)) {
        return false;
    }
    // The sector must exist on the track and also fit the bitmap, which has 24 bits on a 1541.
    // There, sector 10 of track 18 has its bitmap at 73, so its bit is in byte 74 with mask 4.
    if (sector < 0 || sector >= vdrive_sectors_on_track(geometry, track) || sector / 8 >= bytes) {
        return false;
    }
    *byte_at = bitmap_at + sector / 8;
    *mask = static_cast<uint8_t>(1u << (sector % 8));
    return true;
}

// Takes the lowest free sector of a track. Marking doubles as the test, since it gives 0 for a
// block that is already used.
bool try_track(vdrive *drive, uint8_t *bam, int track, int *sector)
{
    const int count = vdrive_sectors_on_track(drive->geometry, track);
    for (int s = 0; s < count; ++s) {
        if (vdrive_mark_block_used(drive->geometry, bam, track, s)) {
            *sector = s;
            return true;
        }
    }
    return false;
}

const char *type_name_of(unsigned int format)
{
    switch (format) {
    case DISK_IMAGE_TYPE_QDI:
        return "QDI";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D71:
        return "D71";
    case DISK_IMAGE_TYPE_D81:
        return "D81";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    case DISK_IMAGE_TYPE_D80:
        return "D80";
    case DISK_IMAGE_TYPE_D82:
        return "D82";
    default:
        return nullptr;
    }
}

}  // namespace

void vdrive_init()
{
    vdrive_log = log_open_channel("VDrive");
    vdrive_snapshot_log = log_open_channel("VDriveSnapshot");
    vdrive_channels_init();
    vdrive_command_init();
    rel_file_log_init();
    vdrive_private_log_init();
    vdrive_directory_log_init();
    last_block = {};
}

int vdrive_snapshot_write(snapshot *s, unsigned int first_unit)
{
    for (unsigned int unit = first_unit; unit <= 11; ++unit) {
        const vdrive *drive = attach_get_vdrive(unit);
        if (drive == nullptr || drive->image == nullptr) {
            continue;
        }
        const std::string name = str_format("VDRIVEIMAGE%i", static_cast<int>(unit));
        // The module marks the unit's image; it has no fields yet.
        auto io = snapshot_io::create(s, name.c_str(), 1, 0);
        if (io.close() < 0) {
            return -1;
        }
    }
    return 0;
}

int vdrive_snapshot_read(snapshot *s, unsigned int first_unit)
{
    for (unsigned int unit = first_unit; unit <= 11; ++unit) {
        const std::string name = str_format("VDRIVEIMAGE%i", static_cast<int>(unit));
        auto io = snapshot_io::open(s, name.c_str());
        if (io.missing()) {
            return 0;
        }
        // A newer module is reported and read all the same.
        if (io.major() > 1 || io.minor() != 0) {
            log_print_message(vdrive_snapshot_log,
                              "Snapshot module version (%d.%d) newer than %d.%d.", io.major(),
                              io.minor(), 1, 0);
        }
    }
    return 0;
}

// Resets channels 0 to 14 and makes 15 the command channel. Nothing is closed here: what an open
// channel still holds is dropped.
int vdrive_setup(vdrive *drive, unsigned int unit)
{
    drive->unit = unit;
    for (int i = 0; i < 15; ++i) {
        drive->channels[i] = vdrive_channel{};
    }
    vdrive_channel &command = drive->channels[15];
    command.kind = VDRIVE_CHANNEL_COMMAND;
    // The size differs on a new drive or after vdrive_free_channel_buffers has emptied the buffer;
    // otherwise the old one is cleared and kept.
    if (command.data.size() != 256) {
        command.data.assign(256, 0);
    } else {
        std::fill(command.data.begin(), command.data.end(), 0);
    }
    // The power-on message replaces whatever was pending.
    drive->error_latch = 0;
    vdrive_error_set(drive, 73, 0, 0);
    return 0;
}

void vdrive_free_channel_buffers(vdrive *drive)
{
    for (vdrive_channel &c : drive->channels) {
        c.data.clear();
        c.data.shrink_to_fit();
        c.next_data.clear();
        c.next_data.shrink_to_fit();
    }
}

void vdrive_close_open_channels(vdrive *drive)
{
    for (unsigned int i = 0; i < 16; ++i) {
        const int kind = drive->channels[i].kind;
        if (kind != VDRIVE_CHANNEL_FREE && kind != VDRIVE_CHANNEL_COMMAND) {
            vdrive_close_channel(drive, i);
        }
    }
}

// Gives 0 with the image bound and its map loaded, or -1. An unknown format returns before the
// geometry or the image is touched. When the map cannot be read the image is taken off again, but
// the new geometry and track count stay.
int vdrive_bind_image(disk_image *image, unsigned int unit, vdrive *drive)
{
    drive->unit = unit;
    int geometry;
    switch (image->format) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_G64:
        geometry = VDRIVE_GEOMETRY_1541;
        break;
    case DISK_IMAGE_TYPE_D71:
        geometry = VDRIVE_GEOMETRY_1571;
        break;
    case DISK_IMAGE_TYPE_D81:
        geometry = VDRIVE_GEOMETRY_1581;
        break;
    case DISK_IMAGE_TYPE_D80:
        geometry = VDRIVE_GEOMETRY_8050;
        break;
    case DISK_IMAGE_TYPE_D82:
        geometry = VDRIVE_GEOMETRY_8250;
        break;
    case DISK_IMAGE_TYPE_D67:
        geometry = VDRIVE_GEOMETRY_2040;
        break;
    default:
        return -1;
    }
    disk_image_log_attach(image, vdrive_log, unit, type_name_of(image->format));
    drive->geometry = geometry;
    // A G64 is held to 35 tracks whatever count the image carries, which also limits the upward
    // block search and the free-block sum.
    drive->track_count = image->format == DISK_IMAGE_TYPE_G64 ? 35 : image->track_count;
    vdrive_apply_geometry(drive);
    // Must precede the load, since vdrive_read_block answers 74 without an image.
    drive->image = image;
    if (vdrive_bam_load(drive) != 0) {
        log_print_error(vdrive_log, "Cannot access BAM.");
        drive->image = nullptr;
        return -1;
    }
    return 0;
}

void vdrive_unbind_image(disk_image *image, unsigned int unit, vdrive *drive)
{
    if (image != nullptr) {
        const char *name = type_name_of(image->format);
        if (name != nullptr) {
            disk_image_log_detach(image, vdrive_log, unit, name);
            // Runs while drive->image is still set, so that closing a channel can still reach the
            // disk's blocks.
            vdrive_close_open_channels(drive);
        }
    }
    drive->image = nullptr;
}

void vdrive_apply_geometry(vdrive *drive)
{
    if (!geometry_known(drive->geometry)) {
        log_print_error(vdrive_log, "Unknown disk type %i.  Cannot set disk geometry.",
                        drive->geometry);
        return;
    }
    const geometry_row &g = geometry_table[drive->geometry];
    drive->header_track = g.header_track;
    drive->header_sector = g.header_sector;
    drive->name_offset = g.name_offset;
    drive->id_offset = g.id_offset;
    drive->dir_track = g.dir_track;
    drive->dir_sector = g.dir_sector;
}

int vdrive_read_block(vdrive *drive, uint8_t *buffer, int track, int sector)
{
    // 74 is the DOS code for a drive that is not ready. The callers tell three results apart: 0, a
    // positive DOS error number and a negative failure.
    if (drive->image == nullptr) {
        return 74;
    }
    return disk_image_get_sector(drive->image, buffer, static_cast<unsigned int>(track),
                                 static_cast<unsigned int>(sector));
}

int vdrive_write_block(vdrive *drive, const uint8_t *buffer, int track, int sector)
{
    if (drive->image == nullptr) {
        return 74;
    }
    return disk_image_put_sector(drive->image, buffer, static_cast<unsigned int>(track),
                                 static_cast<unsigned int>(sector));
}

int vdrive_write_protected(const vdrive *drive)
{
    return drive->image != nullptr && drive->image->write_protected ? 1 : 0;
}

// Reads the blocks in table order and stops at the first failure, so the map may then be part new
// and part old. A negative result becomes 74; a positive one is passed on.
int vdrive_bam_load(vdrive *drive)
{
    if (!geometry_known(drive->geometry)) {
        return 74;
    }
    const geometry_row &g = geometry_table[drive->geometry];
    for (int i = 0; i < g.bam_block_count; ++i) {
        const int r = vdrive_read_block(drive, drive->bam + 256 * i, g.bam_blocks[i].track,
                                        g.bam_blocks[i].sector);
        if (r < 0) {
            return 74;
        }
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Tries each block even after a failure. The results are combined with OR, so the caller can tell
// zero from non-zero but cannot read the number as an error code.
int vdrive_bam_store(vdrive *drive)
{
    if (!geometry_known(drive->geometry)) {
        return -1;
    }
    const geometry_row &g = geometry_table[drive->geometry];
    int result = 0;
    for (int i = 0; i < g.bam_block_count; ++i) {
        result |= vdrive_write_block(drive, drive->bam + 256 * i, g.bam_blocks[i].track,
                                     g.bam_blocks[i].sector);
    }
    return result;
}

int vdrive_reload_bam(unsigned int unit)
{
    vdrive *drive = attach_get_vdrive(unit);
    if (drive == nullptr) {
        return -1;
    }
    return vdrive_bam_load(drive);
}

int vdrive_disk_id_get(unsigned int unit, uint8_t *id)
{
    vdrive *drive = unit >= 8 && unit <= 11 ? attach_get_vdrive(unit) : nullptr;
    if (drive == nullptr || id == nullptr) {
        return -1;
    }
    std::memcpy(id, drive->bam + drive->id_offset, 2);
    return 0;
}

// Touches only the map in memory: the new id reaches the image with vdrive_bam_store, and
// vdrive_reload_bam before that discards it.
int vdrive_disk_id_set(unsigned int unit, const uint8_t *id)
{
    vdrive *drive = unit >= 8 && unit <= 11 ? attach_get_vdrive(unit) : nullptr;
    if (drive == nullptr || id == nullptr) {
        return -1;
    }
    std::memcpy(drive->bam + drive->id_offset, id, 2);
    return 0;
}

void vdrive_last_block_get(int *track, int *sector, uint8_t *block)
{
    *track = last_block.track;
    *sector = last_block.sector;
    std::memcpy(block, last_block.block, 256);
}

void vdrive_last_block_set(int track, int sector, const uint8_t *block)
{
    last_block.track = track;
    last_block.sector = sector;
    std::memcpy(last_block.block, block, 256);
}

int vdrive_sectors_on_track(int geometry, int track)
{
    if (track < 1) {
        return 0;
    }
    const unsigned int t = static_cast<unsigned int>(track);
    switch (geometry) {
    case VDRIVE_GEOMETRY_1541:
        return t <= 42 ? static_cast<int>(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t)) : 0;
    case VDRIVE_GEOMETRY_1571:
        return t <= 70 ? static_cast<int>(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D71, t)) : 0;
    case VDRIVE_GEOMETRY_1581:
        return t <= 80 ? 40 : 0;
    case VDRIVE_GEOMETRY_2040:
        return t <= 42 ? static_cast<int>(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D67, t)) : 0;
    case VDRIVE_GEOMETRY_8050:
        return t <= 77 ? static_cast<int>(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D80, t)) : 0;
    case VDRIVE_GEOMETRY_8250:
        if (t > 154) {
            return 0;
        }
        // The second side repeats the first: track 78 has the sector count of track 1, so the 8050
        // table serves both.
        return static_cast<int>(
            disk_image_sectors_of_track(DISK_IMAGE_TYPE_D80, t > 77 ? t - 77 : t));
    default:
        return 0;
    }
}

// A set bit means free. The bit is cleared and the track's count lowered together, which keeps the
// two in step. Gives 1 only when the block was free; 0 covers both a block already used and one
// the map has no place for.
int vdrive_mark_block_used(int geometry, uint8_t *bam, int track, int sector)
{
    int count_at = 0, byte_at = 0;
    uint8_t mask = 0;
    if (!sector_bit(geometry, bam, track, sector, &count_at, &byte_at, &mask)) {
        return 0;
    }
    if ((bam[byte_at] & mask) == 0) {
        return 0;
    }
    bam[byte_at] = static_cast<uint8_t>(bam[byte_at] & ~mask);
    bam[count_at] = static_cast<uint8_t>(bam[count_at] - 1);
    return 1;
}

int vdrive_mark_block_free(int geometry, uint8_t *bam, int track, int sector)
{
    int count_at = 0, byte_at = 0;
    uint8_t mask = 0;
    if (!sector_bit(geometry, bam, track, sector, &count_at, &byte_at, &mask)) {
        return 0;
    }
    // Freeing a free block must change nothing, or the count would rise above the number of set
    // bits.
    if ((bam[byte_at] & mask) != 0) {
        return 0;
    }
    bam[byte_at] = static_cast<uint8_t>(bam[byte_at] | mask);
    bam[count_at] = static_cast<uint8_t>(bam[count_at] + 1);
    return 1;
}

// 0 can also mean that the map has no such block, so it does not prove the block is in use.
int vdrive_block_is_free(int geometry, const uint8_t *bam, int track, int sector)
{
    int count_at = 0, byte_at = 0;
    uint8_t mask = 0;
    if (!sector_bit(geometry, bam, track, sector, &count_at, &byte_at, &mask)) {
        return 0;
    }
    return (bam[byte_at] & mask) != 0 ? 1 : 0;
}

int vdrive_track_free_count(int geometry, const uint8_t *bam, int track)
{
    int count_at = 0, bitmap_at = 0, bytes = 0;
    if (!bam_entry(geometry, track, &count_at, &bitmap_at, &bytes, bam)) {
        return 0;
    }
    return bam[count_at];
}

// Finds the first block of a file near the header track, trying one track below, one above, then
// two below and so on: 17, 19, 16, 20 on a 1541. The header track itself is not tried. The block
// is taken in bam at once; track and sector are set only on success.
int vdrive_alloc_first_block(vdrive *drive, uint8_t *bam, int *track, int *sector)
{
    if (!geometry_known(drive->geometry)) {
        return -1;
    }
    for (int d = 1; d <= search_radius[drive->geometry]; ++d) {
        const int below = drive->header_track - d;
        if (below >= 1 && try_track(drive, bam, below, sector)) {
            *track = below;
            return 0;
        }
        const int above = drive->header_track + d;
        if (above <= drive->track_count && try_track(drive, bam, above, sector)) {
            *track = above;
            return 0;
        }
    }
    return -1;
}

// Continues from *track, the track of the block before it, and replaces it on success. A start on
// the directory track gives -1, and the search does not use that track either.
int vdrive_alloc_next_block(vdrive *drive, uint8_t *bam, int *track, int *sector)
{
    const int start = *track;
    const int dir = drive->dir_track;
    if (start == dir) {
        return -1;
    }
    auto down = [&](int from) {
        for (int t = from; t >= 1; --t) {
            if (try_track(drive, bam, t, sector)) {
                *track = t;
                return true;
            }
        }
        return false;
    };
    auto up = [&](int from) {
        for (int t = from; t <= drive->track_count; ++t) {
            if (try_track(drive, bam, t, sector)) {
                *track = t;
                return true;
            }
        }
        return false;
    };
    // The search first moves away from the directory track, then covers the whole near side, then
    // the far side. From track 10 with the directory on 18 it tries 10 down to 1, 17 down to 1,
    // then 19 upward.
    if (start < dir) {
        if (down(start) || down(dir - 1) || up(dir + 1)) {
            return 0;
        }
    } else {
        if (up(start) || up(dir + 1) || down(dir - 1)) {
            return 0;
        }
    }
    return -1;
}

// Follows the links from the given block and takes each block in the drive's map. The first error
// ends the walk and its number is returned; blocks taken before it stay taken. Here only 65 and 66
// are also set as the drive's error.
int vdrive_mark_chain_used(vdrive *drive, int track, int sector)
{
    uint8_t buffer[256];
    while (track != 0) {
        // Links come from the disk, so each is checked against the image before the map or the
        // read uses it.
        if (drive->image == nullptr ||
            disk_image_block_of(drive->image, static_cast<unsigned int>(track),
                                static_cast<unsigned int>(sector)) < 0) {
            vdrive_error_set(drive, 66, track, sector);
            return 66;
        }
        if (!vdrive_mark_block_used(drive->geometry, drive->bam, track, sector)) {
            // A used block also ends a chain that loops back on itself.
            vdrive_error_set(drive, 65, track, sector);
            return 65;
        }
        const int r = vdrive_read_block(drive, buffer, track, sector);
        if (r < 0) {
            return 74;
        }
        if (r != 0) {
            return r;
        }
        // The first two bytes of a block name the next one. Track 0 marks the last block, so its
        // second byte is not used as a sector.
        track = buffer[0];
        sector = buffer[1];
    }
    return 0;
}

// Clears counts and bitmaps so that no track in the cleared areas has a free block, and leaves
// names, links and range bytes alone. On the 8050 the range bytes at 260 and 261 lie just below
// the cleared area; without them bam_entry would find no track.
void vdrive_bam_mark_all_used(int geometry, uint8_t *bam)
{
    auto zero = [bam](int from, int to) {
        std::memset(bam + from, 0, static_cast<size_t>(to - from + 1));
    };
    switch (geometry) {
    case VDRIVE_GEOMETRY_1541:
        zero(4, 143);
        zero(192, 211);
        break;
    case VDRIVE_GEOMETRY_2040:
        zero(4, 143);
        break;
    case VDRIVE_GEOMETRY_1571:
        zero(4, 143);
        zero(221, 255);
        zero(256, 360);
        break;
    case VDRIVE_GEOMETRY_1581:
        zero(272, 511);
        zero(528, 767);
        break;
    case VDRIVE_GEOMETRY_8050:
        zero(262, 511);
        break;
    case VDRIVE_GEOMETRY_8250:
        zero(262, 511);
        zero(518, 767);
        zero(774, 1023);
        zero(1030, 1279);
        break;
    default:
        break;
    }
}

// Builds the map blocks with links, name and id but leaves the counts and bitmaps at 0, so blocks
// read as used until they are marked free. The geometry and its offsets must be applied to the
// drive beforehand. The image is not written.
void vdrive_bam_build_empty(vdrive *drive, const uint8_t *name, int name_length, const uint8_t *id,
                            int id_length)
{
    uint8_t *bam = drive->bam;
    std::memset(bam, 0, VDRIVE_BAM_SIZE);
    if (name_length > 16) {
        name_length = 16;
    }
    if (id_length > 2) {
        id_length = 2;
    }
    // The fill comes first because it also covers the id: on a 1541 it runs from 144 to 170 and
    // the id sits at 162. What a short name or id leaves over stays 0xA0. The fixed characters set
    // afterwards lie inside the fill too, so they must follow this call.
    auto name_and_id = [&](int fill_length) {
        std::memset(bam + drive->name_offset, 0xA0, static_cast<size_t>(fill_length));
        std::memcpy(bam + drive->name_offset, name, static_cast<size_t>(name_length));
        std::memcpy(bam + drive->id_offset, id, static_cast<size_t>(id_length));
    };
    switch (drive->geometry) {
    case VDRIVE_GEOMETRY_8050:
    case VDRIVE_GEOMETRY_8250: {
        bam[0] = 38;
        bam[1] = 0;
        bam[2] = 0x43;
        name_and_id(27);
        bam[27] = '2';
        bam[28] = 'C';
        // One map block's link to the next and its track range. bam_entry searches by this range,
        // hence the bound one past the last track: 1 and 51 cover tracks 1 to 50.
        struct range {
            int track, sector, next_track, next_sector, first, last_plus_one;
        };
        static constexpr range ranges_8050[] = {{38, 0, 38, 3, 1, 51}, {38, 3, 39, 1, 51, 78}};
        static constexpr range ranges_8250[] = {{38, 0, 38, 3, 1, 51},
                                                {38, 3, 38, 6, 51, 101},
                                                {38, 6, 38, 9, 101, 151},
                                                {38, 9, 39, 1, 151, 155}};
        const bool big = drive->geometry == VDRIVE_GEOMETRY_8250;
        const range *rows = big ? ranges_8250 : ranges_8050;
        const int count = big ? 4 : 2;
        for (int i = 0; i < count; ++i) {
            uint8_t *b = bam + 256 * (i + 1);
            b[0] = static_cast<uint8_t>(rows[i].next_track);
            b[1] = static_cast<uint8_t>(rows[i].next_sector);
            b[2] = 0x43;
            b[4] = static_cast<uint8_t>(rows[i].first);
            b[5] = static_cast<uint8_t>(rows[i].last_plus_one);
        }
        break;
    }
    default:
        bam[0] = static_cast<uint8_t>(drive->dir_track);
        bam[1] = static_cast<uint8_t>(drive->dir_sector);
        bam[2] = drive->geometry == VDRIVE_GEOMETRY_1581 ? 0x44 : 0x41;
        if (drive->geometry == VDRIVE_GEOMETRY_1571) {
            bam[3] = 0x80;
        }
        name_and_id(drive->geometry == VDRIVE_GEOMETRY_1581 ? 25 : 27);
        if (drive->geometry == VDRIVE_GEOMETRY_1541 || drive->geometry == VDRIVE_GEOMETRY_1571) {
            bam[165] = '2';
            bam[166] = 'A';
        } else if (drive->geometry == VDRIVE_GEOMETRY_2040) {
            bam[2] = 1;
            bam[164] = ' ';
            bam[165] = ' ';
        } else if (drive->geometry == VDRIVE_GEOMETRY_1581) {
            bam[25] = '3';
            bam[26] = 'D';
            // Both map blocks repeat the disk id, so name_and_id has to run before this.
            for (int off : {256, 512}) {
                bam[off + 2] = 0x44;
                bam[off + 3] = 0xBB;
                bam[off + 4] = bam[drive->id_offset];
                bam[off + 5] = bam[drive->id_offset + 1];
                bam[off + 6] = 0xC0;
            }
            bam[256] = 40;
            bam[257] = 2;
            bam[512] = 0;
            bam[513] = 0xFF;
        }
        break;
    }
}

int vdrive_blocks_free(const vdrive *drive)
{
    int total = 0;
    for (int t = 1; t <= drive->track_count; ++t) {
        if (t == drive->dir_track) {
            continue;
        }
        // Track 18 + 35 = 53 holds the 1571's second map block, so it is left out like the
        // directory track.
        if (drive->geometry == VDRIVE_GEOMETRY_1571 && t == drive->dir_track + 35) {
            continue;
        }
        total += vdrive_track_free_count(drive->geometry, drive->bam, t);
    }
    return total;
}
