/*
 * Moves disks between image files and the GCR tracks that the drive emulation reads and writes.
 * Attaching binds image and drive to each other, then either loads a G64's raw tracks or encodes
 * each sector of the other formats into the drive's GCR store. Writes by the drive mark the track
 * under the head dirty; drive_write_back_track later stores it raw or decodes it into sectors,
 * growing the image first if the policy allows. Detaching writes back before it clears the store
 * and breaks the binding.
 */
#include "drive/driveimage.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "drive/drive.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "services/platform.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_gcr.h"

namespace {

log_channel driveimage_log = LOG_DEFAULT;
// When set, it replaces the user interface's question about extending an image; null goes back to
// that question.
int (*extend_question)() = nullptr;

constexpr int FIRST_UNIT = 8;
constexpr int LAST_UNIT = 11;
constexpr unsigned int EXTENDED_TRACKS = 40;
// Error codes that come along with a sector. driveimage_to_gcr reproduces them on the GCR track,
// so that the drive's own DOS runs into the same error.
constexpr int DOS_NO_SYNC = 21;
constexpr int DOS_NO_DATA_BLOCK = 22;
constexpr int DOS_DATA_CHECKSUM = 23;

// NULL for the images the drive families take on their own (D81, D80, D82).
const char *type_name(unsigned int format)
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
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    default:
        return nullptr;
    }
}

bool is_single_sided_drive(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_2031:
        return true;
    default:
        return false;
    }
}

bool is_double_sided_drive(int type)
{
    return type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR || type == DRIVE_TYPE_2031;
}

// Units 8 to 11 map to indices 0 to 3; any other number gives null.
drive_state *unit_state(unsigned int unit)
{
    if (unit < FIRST_UNIT || unit > LAST_UNIT) {
        return nullptr;
    }
    return drive_state_of(static_cast<int>(unit) - FIRST_UNIT);
}

// The image's pointer is cleared only if it still names this drive's store, so a binding made
// elsewhere is left intact.
void unbind(drive_state *drive)
{
    if (drive->image != nullptr && drive->image->gcr_store == drive->gcr) {
        drive->image->gcr_store = nullptr;
    }
    drive->image = nullptr;
}

int ask_extend() { return extend_question != nullptr ? extend_question() : ui_ask_extend_image(); }

// Whether the dirty track t of a D64 or QDI may be written: the image
// grows to 40 tracks first when the policy allows.
bool may_write_beyond_end(drive_state *drive, unsigned int t)
{
    if (t > EXTENDED_TRACKS) {
        return false;
    }
    if (t <= static_cast<unsigned int>(drive->image->track_count)) {
        return true;
    }
    // Policy 1 asks the user, policy 2 extends without asking, any other value refuses. A refusal
    // under policy 1 clears ask_extend_disk_image, so later writes past the end are turned down
    // silently until the next attach sets it again.
    switch (drive->extend_image_policy) {
    case 1:
        if (drive->ask_extend_disk_image != 1) {
            return false;
        }
        if (!ask_extend()) {
            drive->ask_extend_disk_image = 0;
            return false;
        }
        break;
    case 2:
        drive->ask_extend_disk_image = 1;
        break;
    default:
        drive->ask_extend_disk_image = 1;
        return false;
    }
    // Must precede the write: the new tracks have to exist in the image before sectors are put
    // into them.
    drive_extend_image(drive);
    return true;
}

// Decodes a track back into sectors. Each sector is found by its own header, so order and position
// on the track do not matter, and one that cannot be read is logged and skipped while the rest are
// still written.
void write_back_sectors(drive_state *drive, unsigned int t)
{
    disk_image *image = drive->image;
    // A D67's tracks are never written back.
    const unsigned int sectors =
        image->format == DISK_IMAGE_TYPE_D67 ? 0 : disk_image_sectors_of_track(image->format, t);
    const uint8_t *data = drive->gcr_track_data;
    const unsigned int size = static_cast<unsigned int>(drive->gcr_track_size);
    const int tr = static_cast<int>(t);
    for (unsigned int s = 0; s < sectors; s++) {
        const int sc = static_cast<int>(s);
        const int header = gcr_find_header(t, s, data, size);
        if (header < 0) {
            log_print_error(drive->log, "Could not find header of T:%d S:%d.", tr, sc);
            continue;
        }
        // The data block follows the next sync after the header; decoding has to start right
        // behind that sync.
        const int position = gcr_skip_sync(static_cast<unsigned int>(header), data, size);
        if (position < 0) {
            log_print_error(drive->log, "Could not find data sync of T:%d S:%d.", tr, sc);
            continue;
        }
        uint8_t block[GCR_DATA_BLOCK];
        gcr_decode_block(block, static_cast<unsigned int>(position), data, size);
        // Byte 0 of a block is its id and $07 marks data. The 256 data bytes follow from block +
        // 1, which is what goes into the image.
        if (block[0] != 0x07) {
            log_print_error(drive->log, "Could not find data block id of T:%d S:%d.", tr, sc);
            continue;
        }
        if (disk_image_put_sector(image, block + 1, t, s) < 0) {
            log_print_error(drive->log, "Could not update T:%d S:%d.", tr, sc);
        }
    }
}

}  // namespace

void driveimage_init()
{
    // Opens the channel once; further calls keep it.
    if (driveimage_log == LOG_DEFAULT) {
        driveimage_log = log_open_channel("DriveImage");
    }
}

void driveimage_set_extend_question(int (*ask)()) { extend_question = ask; }

int driveimage_check_type(unsigned int image_type, int unit_index)
{
    const drive_state *drive = drive_state_of(unit_index);
    if (drive == nullptr) {
        return -1;
    }
    const int type = drive->type;
    switch (image_type) {
    // A D71 needs a drive of the 1571 kind, while a D64 is also accepted by the 1571, as the last
    // group shows.
    case DISK_IMAGE_TYPE_D71:
        return type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR ? 0 : -1;
    case DISK_IMAGE_TYPE_D81:
        return type == DRIVE_TYPE_1581 ? 0 : -1;
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return type == DRIVE_TYPE_1001 || type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250 ? 0
                                                                                             : -1;
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_D67:
    case DISK_IMAGE_TYPE_G64:
    case DISK_IMAGE_TYPE_QDI:
        switch (type) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1551:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_2031:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
            return 0;
        default:
            return -1;
        }
    default:
        return -1;
    }
}

int driveimage_attach(disk_image *image, unsigned int unit)
{
    drive_state *drive = unit_state(unit);
    // Before drive_init a unit has no GCR store to take a disk.
    if (drive == nullptr || drive->gcr == nullptr ||
        driveimage_check_type(image->format, drive->index) < 0) {
        return -1;
    }
    // These fields are set before the format is settled, so a D80, D81 or D82 that passes the type
    // check updates them and still gets -1 below.
    drive->read_only = image->write_protected;
    drive->attach_clock = *drive->clock;
    // A nonzero detach_clock means that a disk was taken out before, so this attach is also a disk
    // change and its time is noted as such.
    if (drive->detach_clock != 0) {
        drive->attach_detach_clock = *drive->clock;
    }
    drive->ask_extend_disk_image = 1;
    const char *name = type_name(image->format);
    if (name == nullptr) {
        return -1;
    }
    disk_image_log_attach(image, driveimage_log, unit, name);
    // Both directions are bound before the loading starts: the G64 reader gets only the image and
    // finds the store through it, and driveimage_to_gcr finds the image through the drive.
    drive->image = image;
    image->gcr_store = drive->gcr;

    // A refused image is not left bound: the caller may destroy it without
    // a detach.
    if (image->format == DISK_IMAGE_TYPE_G64) {
        if (disk_image_read_gcr_image(image) < 0) {
            unbind(drive);
            return -1;
        }
        // The file's own track lengths, for the track under the head too.
        drive_move_head(drive->current_half_track, drive);
        drive->gcr_image_loaded = 1;
        return 0;
    }
    uint8_t bam[256];
    // Track 18, sector 0 holds the BAM with the disk ID at bytes 162 and 163. The ID is encoded
    // along with each sector, so it must be known before the conversion.
    if (disk_image_get_sector(image, bam, 18, 0) < 0) {
        unbind(drive);
        return -1;
    }
    drive->disk_id[0] = bam[162];
    drive->disk_id[1] = bam[163];
    driveimage_to_gcr(drive);
    drive->gcr_image_loaded = 1;
    return 0;
}

int driveimage_detach(disk_image *image, unsigned int unit)
{
    if (unit < FIRST_UNIT || unit > LAST_UNIT) {
        return -1;
    }
    drive_state *drive = unit_state(unit);
    // A unit without a drive state has nothing to detach, which counts as success.
    if (drive == nullptr) {
        return 0;
    }
    if (drive->image != nullptr) {
        const char *name = type_name(drive->image->format);
        if (name == nullptr) {
            return -1;
        }
        disk_image_log_detach(drive->image, driveimage_log, unit, name);
    }
    // The dirty track must reach the image while its data and the binding still exist; the lines
    // below destroy both.
    drive_write_back_track(drive);
    if (drive->gcr != nullptr) {
        std::memset(drive->gcr->track_data, 0, sizeof drive->gcr->track_data);
    }
    // A later attach takes a nonzero value here as the sign of a disk change.
    drive->detach_clock = *drive->clock;
    drive->gcr_image_loaded = 0;
    drive->read_only = 0;
    unbind(drive);
    return 0;
}

// Builds the whole GCR store from a sector image. The zones come first, because the track sizes
// they set decide where each sector is placed.
void driveimage_to_gcr(drive_state *drive)
{
    disk_image *image = drive->image;
    gcr_image *gcr = drive->gcr;
    if (image == nullptr || gcr == nullptr) {
        return;
    }
    const unsigned int format = image->format;
    if ((format == DISK_IMAGE_TYPE_D64 || format == DISK_IMAGE_TYPE_D67 ||
         format == DISK_IMAGE_TYPE_QDI) &&
        is_single_sided_drive(drive->type)) {
        gcr_set_zones_single_sided(drive);
    }
    if (format == DISK_IMAGE_TYPE_D71 || is_double_sided_drive(drive->type)) {
        gcr_set_zones_double_sided(drive);
    }
    // The head stays where it is; the move makes the drive take up the new size of the track under
    // it.
    drive_move_head(drive->current_half_track, drive);

    uint8_t block[GCR_DATA_BLOCK] = {};
    const int tracks = std::min(image->track_count, GCR_MAX_TRACKS);
    for (int t = 1; t <= tracks; t++) {
        const unsigned int track = static_cast<unsigned int>(t);
        uint8_t *slot = gcr->track_data[t - 1];
        // Whatever no sector covers stays $FF, including the place of a sector that cannot be
        // read.
        std::memset(slot, 0xFF, GCR_TRACK_BYTES);
        const unsigned int sectors = disk_image_sectors_of_track(format, track);
        const unsigned int size = std::min<unsigned int>(gcr->track_size[t - 1], GCR_TRACK_BYTES);
        for (unsigned int s = 0; s < sectors; s++) {
            const int code = disk_image_get_sector(image, block + 1, track, s);
            if (code < 0) {
                log_print_error(drive->log, "Cannot read T:%d S:%d from disk image.", t,
                                static_cast<int>(s));
                continue;
            }
            // Zeros hold no sync mark, so the drive finds none on the track. This wipes the
            // sectors already encoded there, and the rest of the track is not tried.
            if (code == DOS_NO_SYNC) {
                std::memset(slot, 0x00, GCR_TRACK_BYTES);
                break;
            }
            // An id other than $07 makes the drive miss the data block, which is error 22.
            block[0] = code == DOS_NO_DATA_BLOCK ? 0xFF : 0x07;
            uint8_t checksum = 0;
            for (int i = 1; i <= 256; i++) {
                checksum ^= block[i];
            }
            // The checksum is the XOR of the 256 data bytes. Inverting it for error 23 guarantees
            // a mismatch while the data stays intact.
            block[257] = code == DOS_DATA_CHECKSUM ? static_cast<uint8_t>(~checksum) : checksum;
            // Spreads the sectors evenly over the track: with a size of 7692 and 21 sectors,
            // sector 1 starts at 366 and sector 20 at 7325. The upper bound keeps the last sector
            // inside the slot.
            const unsigned int offset =
                std::min(size * s / sectors, GCR_TRACK_BYTES - GCR_SECTOR_BYTES);
            gcr_encode_sector(block, slot + offset, track, s, drive->disk_id[0], drive->disk_id[1],
                              code);
        }
    }
}

// Does nothing without an image or when the track is clean, so it can be called at any time.
void drive_write_back_track(drive_state *drive)
{
    disk_image *image = drive->image;
    if (image == nullptr || !drive->gcr_dirty_track) {
        return;
    }
    // Two half tracks share one image track: 36 and 37 both give 18.
    const unsigned int t = static_cast<unsigned int>(drive->current_half_track / 2);
    switch (image->format) {
    case DISK_IMAGE_TYPE_G64:
        // A G64 stores the raw track, so nothing is decoded and nonstandard contents survive.
        disk_image_write_gcr_track(image, t, static_cast<unsigned int>(drive->gcr_track_size),
                                   &drive->gcr->speed_zone[0][0], drive->gcr_track_data);
        drive->gcr_dirty_track = 0;
        return;
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_QDI:
        if (!may_write_beyond_end(drive, t)) {
            return;
        }
        break;
    case DISK_IMAGE_TYPE_D71:
        // A D71 has 35 tracks on each of two sides; anything past track 70 has no place in it.
        if (t > 2 * 35) {
            return;
        }
        break;
    default:
        break;
    }
    // Cleared before the sectors are written: a sector that fails is logged and not tried again
    // until the track is written to anew.
    drive->gcr_dirty_track = 0;
    write_back_sectors(drive, t);
}

void drive_extend_image(drive_state *drive)
{
    disk_image *image = drive->image;
    // Tracks the image already has keep their blocks.
    const unsigned int old_tracks = static_cast<unsigned int>(std::max(image->track_count, 0));
    // Raised before the loop, so that the new tracks count as part of the image while their blocks
    // are written.
    image->track_count = static_cast<int>(EXTENDED_TRACKS);
    const uint8_t zero[256] = {};
    // A 35-track image gets zeroed tracks 36 to 40; one that already has 40 tracks gets none.
    for (unsigned int t = old_tracks + 1; t <= EXTENDED_TRACKS; t++) {
        const unsigned int sectors = disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t);
        for (unsigned int s = 0; s < sectors; s++) {
            if (disk_image_put_sector(image, zero, t, s) < 0) {
                log_print_error(drive->log, "Could not update T:%d S:%d.", static_cast<int>(t),
                                static_cast<int>(s));
            }
        }
    }
    disk_image_write_track_count(image);
}

// Stores the dirty tracks of all units with the disks still attached; units without a state are
// passed over.
void drive_write_back_all()
{
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        drive_state *drive = drive_state_of(unit);
        if (drive != nullptr) {
            drive_write_back_track(drive);
        }
    }
}
