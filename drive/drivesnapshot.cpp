/*
 * Saves units 8 and 9 to a snapshot and brings them back. Writing flushes the disks, copies the
 * rotation counters into the drive state, writes both units' state as one "DRIVE" module and then
 * adds processor, chip, disk and ROM modules. Reading checks "DRIVE" before it touches the units,
 * then restores type and memory, chips, disks and ROMs in that order, since each stage relies on
 * the earlier ones. The head and rotation are placed twice because the chip modules can disturb
 * them, and the drives are switched on last. The remaining units go through the virtual drives'
 * own snapshot.
 */
#include "drive/drivesnapshot.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "c64/c64iec.h"
#include "c64/c64parallel.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "drive/gcr.h"
#include "drive/iec/wd1770.h"
#include "drive/ieee/fdc.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "services/platform.h"
#include "services/storage.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"

namespace {

constexpr int FIRST_UNIT = 8;
// Units 8 and 9 go into a snapshot; the virtual drives take the others.
constexpr int SAVED_UNITS = 2;
constexpr int MAJOR = 1;
constexpr int MINOR = 0;
constexpr int SECTOR_BYTES = 256;
// The four zone tables of the rotation lie 4,096 steps apart.
constexpr uint32_t ZONE_TABLE_STEP = ROTATION_TABLE_SIZE;
// The bounds follow from the slot formula half_track / 2 - 1: half track 2 gives slot 0, and 2 *
// GCR_MAX_TRACKS + 1 gives slot GCR_MAX_TRACKS - 1, the last one.
constexpr int LOWEST_HALF_TRACK = 2;
constexpr int HIGHEST_HALF_TRACK = 2 * GCR_MAX_TRACKS + 1;

// A unit's part of "DRIVE", in the module's order.
struct unit_block {
    // This and the other rotation fields (bit count, mode change, read mode, rotation clock)
    // travel through rotation_copy; the rest come straight from the drive state.
    uint32_t bit_fraction = 0;
    uint32_t attach_clock = 0;
    uint32_t bit_count = 0;
    uint8_t byte_ready_level = 0;
    uint8_t clock_frequency = 0;
    uint16_t half_track = 0;
    uint32_t detach_clock = 0;
    uint8_t disk_id[2] = {};
    uint8_t extend_policy = 0;
    uint8_t mode_change_pending = 0;
    uint32_t head_offset = 0;
    uint8_t read_byte = 0;
    uint8_t write_byte = 0;
    uint8_t idle_method = 0;
    uint8_t read_mode = 0;
    uint8_t parallel_cable = 0;
    uint8_t read_only = 0;
    uint32_t rotation_clock = 0;
    // The start of the unit's zone table, a multiple of ZONE_TABLE_STEP, and not the zone number
    // itself.
    uint32_t zone_index = 0;
    uint32_t type = 0;
};

struct drive_block {
    uint32_t video_standard = 0;
    unit_block units[SAVED_UNITS];
    // Stored behind both units' blocks in the module, which is why it is not a member of
    // unit_block.
    uint32_t attach_detach_clock[SAVED_UNITS] = {};
};

// Serves writing and reading alike, so the order of calls here is the layout in the file: 46 bytes
// for a unit. Moving, adding or resizing a field makes existing snapshots unreadable.
void unit_fields(snapshot_io &io, unit_block &b)
{
    io.dword(b.bit_fraction).dword(b.attach_clock).dword(b.bit_count);
    io.byte(b.byte_ready_level).byte(b.clock_frequency).word(b.half_track).dword(b.detach_clock);
    io.byte(b.disk_id[0]).byte(b.disk_id[1]).byte(b.extend_policy).byte(b.mode_change_pending);
    io.dword(b.head_offset).byte(b.read_byte).byte(b.write_byte).byte(b.idle_method);
    io.byte(b.read_mode).byte(b.parallel_cable).byte(b.read_only).dword(b.rotation_clock);
    io.dword(b.zone_index).dword(b.type);
}

// The whole module is 4 + 2 * 46 + 8 = 104 bytes.
void drive_fields(snapshot_io &io, drive_block &b)
{
    io.dword(b.video_standard);
    for (unit_block &u : b.units) {
        unit_fields(io, u);
    }
    io.dwords(b.attach_detach_clock);
}

// After rotation_save: the unit's state as "DRIVE" holds it.
unit_block block_of(const drive_state *drive, int zone_index)
{
    // The slots of rotation_copy have fixed meanings, 0 for the bit count up to 4 for the rotation
    // clock. restore_block and place_heads use the same numbering, so the three must change
    // together.
    unit_block b;
    b.bit_count = drive->rotation_copy[0];
    b.bit_fraction = drive->rotation_copy[1];
    b.mode_change_pending = static_cast<uint8_t>(drive->rotation_copy[2]);
    b.read_mode = static_cast<uint8_t>(drive->rotation_copy[3]);
    b.rotation_clock = drive->rotation_copy[4];
    b.attach_clock = drive->attach_clock;
    b.byte_ready_level = static_cast<uint8_t>(drive->byte_ready_level);
    b.clock_frequency = static_cast<uint8_t>(drive->clock_frequency);
    b.half_track = static_cast<uint16_t>(drive->current_half_track);
    b.detach_clock = drive->detach_clock;
    b.disk_id[0] = drive->disk_id[0];
    b.disk_id[1] = drive->disk_id[1];
    b.extend_policy = static_cast<uint8_t>(drive->extend_image_policy);
    b.head_offset = static_cast<uint32_t>(drive->gcr_head_offset);
    b.read_byte = drive->gcr_read_byte;
    b.write_byte = drive->gcr_write_value;
    b.idle_method = static_cast<uint8_t>(drive->idle_method);
    b.parallel_cable = static_cast<uint8_t>(drive->parallel_cable);
    b.read_only = static_cast<uint8_t>(drive->read_only);
    b.zone_index = static_cast<uint32_t>(zone_index);
    b.type = static_cast<uint32_t>(drive->type);
    return b;
}

// What the file may not hold: a half track outside the store's slots, a
// zone table other than the four.
bool block_is_sound(const unit_block &b)
{
    // With a step of 4096 the zone indexes 0, 4096, 8192 and 12288 pass, while 100 fails the
    // remainder test and 16384 the count. The half track must be checked here because place_heads
    // uses it as an array index without a test of its own. The type is judged later, by
    // restore_kind.
    return b.half_track >= LOWEST_HALF_TRACK && b.half_track <= HIGHEST_HALF_TRACK &&
           b.zone_index % ZONE_TABLE_STEP == 0 && b.zone_index / ZONE_TABLE_STEP < 4;
}

void restore_block(const unit_block &b, drive_state *drive)
{
    drive->rotation_copy[0] = b.bit_count;
    drive->rotation_copy[1] = b.bit_fraction;
    drive->rotation_copy[2] = b.mode_change_pending;
    drive->rotation_copy[3] = b.read_mode;
    drive->rotation_copy[4] = b.rotation_clock;
    drive->attach_clock = b.attach_clock;
    drive->byte_ready_level = b.byte_ready_level;
    drive->clock_frequency = b.clock_frequency;
    drive->current_half_track = b.half_track;
    drive->detach_clock = b.detach_clock;
    drive->disk_id[0] = b.disk_id[0];
    drive->disk_id[1] = b.disk_id[1];
    drive->extend_image_policy = b.extend_policy;
    // The offset is signed in the drive state; dropping the top bit keeps a value from the file
    // from turning negative. Its upper limit is applied by fit_head_offset once the track size is
    // known.
    drive->gcr_head_offset = static_cast<int>(b.head_offset & 0x7FFFFFFF);
    drive->gcr_read_byte = b.read_byte;
    drive->gcr_write_value = b.write_byte;
    drive->idle_method = b.idle_method;
    drive->parallel_cable = b.parallel_cable;
    drive->read_only = b.read_only;
    // Taken over as it is; restore_type refuses a number it does not know before any chip module
    // is read.
    drive->type = static_cast<int>(b.type);
}

// The head over the slot of its half track and the rotation counters as
// the block has them. The chip modules may move the head or restart the
// rotation while they set their ports (a 1571's side and clock), so this
// runs again once they are in.
void place_heads(const drive_block &b, int *zone_index)
{
    rotation_save(zone_index);  // units 10 and 11 keep what they have
    for (int u = 0; u < SAVED_UNITS; u++) {
        // rotation_save has just overwritten rotation_copy for these units too, so the counters
        // must be set from the block again, even right after restore_block.
        drive_state *drive = drive_state_of(u);
        const unit_block &block = b.units[u];
        drive->current_half_track = block.half_track;
        drive->gcr_head_offset = static_cast<int>(block.head_offset & 0x7FFFFFFF);
        drive->rotation_copy[0] = block.bit_count;
        drive->rotation_copy[1] = block.bit_fraction;
        drive->rotation_copy[2] = block.mode_change_pending;
        drive->rotation_copy[3] = block.read_mode;
        drive->rotation_copy[4] = block.rotation_clock;
        // Both halves of a track share a slot: half tracks 36 and 37 each give 17.
        drive->gcr_track_data = drive->gcr->track_data[block.half_track / 2 - 1];
        zone_index[u] = static_cast<int>(block.zone_index);
    }
    // Takes the counters of all units back, so units 10 and 11 receive exactly what was saved from
    // them above.
    rotation_restore(zone_index);
}

bool is_1570_or_1571(int type)
{
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR;
}

// A 1570's or 1571's VIA1 sets clock and side from its restored port,
// whose input lines read high: the saved clock frequency and the side of
// the saved half track hold instead.
void settle_1571_ports(const drive_block &b)
{
    // Half tracks 2 to 70 lie on the first side, so 70 gives side 0 and 71 gives side 1.
    constexpr int SIDE_HALF_TRACKS = 70;
    for (int u = 0; u < SAVED_UNITS; u++) {
        drive_context *ctx = drive_contexts[u];
        drive_state *drive = ctx->drive;
        if (!is_1570_or_1571(drive->type)) {
            continue;
        }
        // Set first, because the choice of rotation tables depends on it and the cycle tables are
        // built after it. A frequency of 2 selects the 2 MHz tables.
        drive->clock_frequency = b.units[u].clock_frequency;
        drive->side = b.units[u].half_track > SIDE_HALF_TRACKS ? 1 : 0;
        rotation_rebuild_tables(drive->clock_frequency == 2 ? 1 : 0, u);
        drivecpu_build_cycle_tables(ctx);
    }
}

// The types a unit comes back as; the others of the known ones switch it
// off. Unit 9 cannot hold the dual drives.
enum class restore_as { off, on, refused };

// The type comes from the file, so a number outside the list is refused and ends the restore,
// whereas a dual type for unit 9 merely leaves that unit off.
restore_as restore_kind(int type, int unit_index)
{
    switch (type) {
    case DRIVE_TYPE_NONE:
        return restore_as::off;
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
    case DRIVE_TYPE_2031:
        return restore_as::on;
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return unit_index == 0 ? restore_as::on : restore_as::off;
    default:
        return restore_as::refused;
    }
}

// Needs drive->type and drive->idle_method from restore_block. It must run before the unit's
// modules are read, since read_unit_modules goes by the enable flag set here and the memory must
// already be laid out for the type.
int restore_type(drive_context *ctx)
{
    drive_state *drive = ctx->drive;
    const int unit = FIRST_UNIT + ctx->index;
    switch (restore_kind(drive->type, ctx->index)) {
    case restore_as::refused:
        return -1;
    case restore_as::off:
        // The serial bus is told as well, so that it does not go on expecting a drive at this
        // number.
        drive_switch_off(ctx);
        c64_iec_drive_type_hook(unit, 0);
        return 0;
    case restore_as::on:
        break;
    }
    // After a start-up without any drive ROM no unit runs.
    drive->enable = drive_init_has_failed() ? 0 : 1;
    // ROM contents come before the memory set-up and the idle patch, which belong to the type's
    // ROM. A ROM module in the snapshot replaces this copy later.
    drive_models_copy_rom(ctx->index);
    drive_memory_init(ctx, drive->type);
    drivecpu_build_cycle_tables(ctx);
    // Goes through the key, "Drive8IdleMethod" for unit 8, so that the configuration agrees with
    // the restored drive.
    resource_set_by_format("Drive%iIdleMethod", drive->idle_method, unit);
    driverom_patch_idle(drive);
    drive_set_led_color(drive->type, ctx->index);
    c64_iec_drive_type_hook(unit, drive_check_type(drive->type, ctx->index, DRIVE_BUS_SERIAL));
    return 0;
}

void log_newer_version(const snapshot_io &io)
{
    // Only logs; reading goes on. With 1.0 as the current version, 1.1 and 2.0 are reported and
    // 0.0 is not.
    if (io.major() > MAJOR || io.minor() != MINOR) {
        log_print_error(drive_log, "Snapshot module version (%d.%d) newer than %d.%d.", io.major(),
                        io.minor(), MAJOR, MINOR);
    }
}

bool valid_saved_unit(int unit_index)
{
    // Range first, so that drive_state_of is asked only about units 8 and 9 (index 0 and 1).
    return unit_index >= 0 && unit_index < SAVED_UNITS && drive_state_of(unit_index) != nullptr;
}

// The sector images the families' disk controllers hold, by image type.
long image_size_of(unsigned int format)
{
    // Sizes are whole sectors without error bytes: 3200, 2083 and 4166 sectors of 256 bytes. Zero
    // doubles as the answer for a format that cannot be stored here, and both callers rely on
    // that.
    switch (format) {
    case DISK_IMAGE_TYPE_D81:
        return 819200;
    case DISK_IMAGE_TYPE_D80:
        return 533248;
    case DISK_IMAGE_TYPE_D82:
        return 1066496;
    default:
        return 0;
    }
}

// The image the unit's disk controller holds: the WD1770's D81 or the
// IEEE disk controller's D80 or D82; NULL for none.
disk_image *controller_image(int unit_index)
{
    const drive_state *drive = drive_state_of(unit_index);
    disk_image *image = nullptr;
    // The type decides which controller is asked first; the IEEE controller's table is consulted
    // when the WD1770 has no image or does not belong to the type.
    if (is_1570_or_1571(drive->type) || drive->type == DRIVE_TYPE_1581) {
        image = wd1770_get_image(unit_index);
    }
    if (image == nullptr) {
        image = fdc_table[unit_index].image;
    }
    // An image of another format counts as none, so the writer leaves it out and the reader
    // refuses to put sectors into it.
    return image != nullptr && image_size_of(image->format) != 0 ? image : nullptr;
}

// A sector of the image's geometry whose bytes could be read (a DOS error
// code of the image's error bytes does not keep them out) or written.
bool delivers(disk_image *image, uint8_t *block, unsigned int track, unsigned int sector)
{
    // The geometry test comes first, because it is what ends a track for the writer's loop. A
    // positive result of the read is accepted, as only a negative one means there are no bytes.
    return disk_image_block_of(image, track, sector) >= 0 &&
           disk_image_get_sector(image, block, track, sector) >= 0;
}

bool takes(disk_image *image, const uint8_t *block, unsigned int track, unsigned int sector)
{
    // Stricter than reading: anything but 0 counts as a refusal.
    return disk_image_block_of(image, track, sector) >= 0 &&
           disk_image_put_sector(image, block, track, sector) == 0;
}

std::string module_name(const char *format, int unit_index)
{
    // Takes the index and not the unit number, so unit 8 is stored as "IMAGE0".
    return str_format(format, unit_index);
}

// A file of the image's full size in the temporary folder; empty when none.
std::string create_image_file(long size)
{
    const std::string name = host_temp_file_name();
    if (name.empty()) {
        log_print_error(drive_log, "Could not create temporary filename");
        return {};
    }
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        log_print_error(drive_log, "Could not create temporary file");
        log_print_error(drive_log, "filename=%s", name.c_str());
        // Asking for a temporary name may already have created the file, so it is removed even
        // though opening failed.
        std::remove(name.c_str());
        return {};
    }
    // Seeking to the last byte and writing it gives the file its full length at once: for a D81
    // the byte goes to offset 819199. The attach needs that length to recognise the image.
    const bool sized = std::fseek(f, size - 1, SEEK_SET) == 0 && std::fputc(0, f) != EOF;
    // fclose stands first in the condition so that the file is closed even when sizing failed, and
    // so that an error while flushing counts too.
    if (std::fclose(f) != 0 || !sized) {
        log_print_error(drive_log, "Could not create large temporary file");
        std::remove(name.c_str());
        return {};
    }
    return name;
}

struct rom_area {
    size_t size;
    uint16_t start;
};

// Each area ends at 0x10000: start plus size is 0xC000 + 0x4000, 0x8000 + 0x8000, 0xE000 + 0x2000
// or 0xD000 + 0x3000. For a type without an entry the area is left unset, so the result must be
// tested before it is used.
bool rom_area_of(int type, rom_area *area)
{
    switch (type) {
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        *area = {0x4000, 0xC000};
        return true;
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        *area = {0x8000, 0x8000};
        return true;
    case DRIVE_TYPE_2040:
        *area = {0x2000, 0xE000};
        return true;
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
        *area = {0x3000, 0xD000};
        return true;
    default:
        return false;
    }
}

int write_unit_modules(snapshot *s, drive_context *ctx)
{
    // A unit that does not run adds no modules and counts as success; read_unit_modules applies
    // the same test, so both sides skip together.
    if (!ctx->drive->enable) {
        return 0;
    }
    if (drivecpu_write_snapshot(ctx, s) < 0 || drive_models_write_snapshot(ctx, s) < 0) {
        return -1;
    }
    return 0;
}

int read_unit_modules(snapshot *s, drive_context *ctx)
{
    // The flag must already be the restored one, set by restore_type, or the wrong set of modules
    // would be looked for.
    if (!ctx->drive->enable) {
        return 0;
    }
    if (drivecpu_read_snapshot(ctx, s) < 0 || drive_models_read_snapshot(ctx, s) < 0) {
        return -1;
    }
    return 0;
}

// The head offset of a snapshot saved without disks may lie past the end
// of the track of the disk attached now.
void fit_head_offset(drive_state *drive)
{
    // The size must be that of the track now under the head, so place_heads has to come first.
    // Example: offset 8000 on a track of 7692 bytes becomes 308. An empty track gives 0, which
    // also avoids dividing by zero.
    drive_refresh_track_size(drive);
    if (drive->gcr_track_size <= 0) {
        drive->gcr_head_offset = 0;
    } else if (drive->gcr_head_offset >= drive->gcr_track_size) {
        drive->gcr_head_offset %= drive->gcr_track_size;
    }
}

}  // namespace

int drive_snapshot_write_image(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    disk_image *image = controller_image(unit_index);
    // No image to store is not an error: the module is left out, and the reader accepts its
    // absence.
    if (image == nullptr) {
        return 0;
    }
    auto io = snapshot_io::create(s, module_name("IMAGE%i", unit_index).c_str(), MAJOR, MINOR);
    unsigned int format = image->format;
    io.word(format);
    uint8_t block[SECTOR_BYTES];
    // Neither track nor sector counts are stored. A sector that is not delivered ends its track,
    // and a track that delivers no sector 0 ends the image, so the reader must follow the same
    // order.
    for (unsigned int track = 1; io.ok(); track++) {
        unsigned int sector = 0;
        while (io.ok() && delivers(image, block, track, sector)) {
            io.bytes(block);
            sector++;
        }
        if (sector == 0) {
            break;
        }
    }
    return io.close();
}

int drive_snapshot_read_image(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    auto io = snapshot_io::open(s, module_name("IMAGE%i", unit_index).c_str());
    // Normal for a unit saved without a disk or saved as GCR tracks.
    if (io.missing()) {
        return 0;
    }
    log_newer_version(io);
    unsigned int format = 0;
    io.word(format);
    if (!io.ok()) {
        return io.close();
    }
    const long size = image_size_of(format);
    // Looked up before any file is created, so an unknown format leaves nothing behind on the
    // host.
    if (size == 0) {
        log_print_error(drive_log, "Snapshot of disk image unknown (type %d)",
                        static_cast<int>(format));
        io.fail();
        return io.close();
    }
    const std::string name = create_image_file(size);
    if (name.empty()) {
        io.fail();
        return io.close();
    }
    const int unit = FIRST_UNIT + unit_index;
    // Attaching a blank file of the right size gives the controller an image of the right
    // geometry, which the sectors from the snapshot then fill.
    if (attach_disk(unit, name.c_str()) < 0) {
        log_print_error(drive_log, "Invalid Disk Image");
        std::remove(name.c_str());
        io.fail();
        return io.close();
    }
    zfile_close_action(name.c_str(), 1,
                       str_format("Disk image unit #%d imported from snapshot", unit).c_str());
    // The sectors go into the image the attach gave the unit's controller,
    // never anywhere else.
    disk_image *image = controller_image(unit_index);
    // The attach may have succeeded without this controller receiving the image, or with another
    // format recognised; writing on would then miss the intended disk.
    if (image == nullptr || image->format != format) {
        log_print_error(drive_log, "Invalid Disk Image");
        io.fail();
        return io.close();
    }
    uint8_t block[SECTOR_BYTES];
    unsigned int track = 1;
    unsigned int sector = 0;
    // Stops at the end of the module, so a short one fills only the first sectors.
    while (io.has(SECTOR_BYTES)) {
        io.bytes(block);
        if (!io.ok()) {
            break;
        }
        // A refused sector means the track is full, and the same block is tried as sector 0 of the
        // next one. For a D81 with 40 sectors a track, the 41st block is refused at track 1,
        // sector 40 and lands on track 2, sector 0. A refusal at sector 0 means there are no more
        // tracks.
        if (!takes(image, block, track, sector)) {
            if (sector == 0) {
                break;
            }
            track++;
            sector = 0;
            if (!takes(image, block, track, sector)) {
                break;
            }
        }
        sector++;
    }
    if (io.close() < 0) {
        return -1;
    }
    // The BAM read at the attach came from the blank file, so it has to be read again.
    vdrive_reload_bam(static_cast<unsigned int>(unit));
    return 0;
}

int drive_snapshot_write_gcrimage(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    gcr_image *gcr = drive_state_of(unit_index)->gcr;
    if (gcr == nullptr) {
        return -1;
    }
    auto io = snapshot_io::create(s, module_name("GCRIMAGE%i", unit_index).c_str(), MAJOR, MINOR);
    // The whole arrays are written, used tracks or not, which keeps the module at a fixed size and
    // lets the reader take it back in one go.
    io.bytes(&gcr->track_data[0][0], sizeof gcr->track_data);
    io.bytes(&gcr->speed_zone[0][0], sizeof gcr->speed_zone);
    io.dwords(gcr->track_size);
    return io.close();
}

int drive_snapshot_read_gcrimage(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    drive_state *drive = drive_state_of(unit_index);
    auto io = snapshot_io::open(s, module_name("GCRIMAGE%i", unit_index).c_str());
    // Each unit is stored as GCR tracks or as sectors, not both, so one of the two modules is
    // normally absent.
    if (io.missing()) {
        return 0;
    }
    log_newer_version(io);
    if (drive->gcr == nullptr) {
        io.fail();
        return io.close();
    }
    // Read aside first: a refused module leaves the unit's disk as it was.
    std::unique_ptr<gcr_image, void (*)(gcr_image *)> copy(gcr_image_new(), gcr_image_free);
    io.bytes(&copy->track_data[0][0], sizeof copy->track_data);
    io.bytes(&copy->speed_zone[0][0], sizeof copy->speed_zone);
    io.dwords(copy->track_size);
    // A track size beyond its slot would let the head run past the end of the track's data, so one
    // such size refuses the whole module.
    for (uint32_t size : copy->track_size) {
        if (size > GCR_TRACK_BYTES) {
            io.fail();
        }
    }
    if (io.close() < 0) {
        return -1;
    }
    // Copied into the existing store instead of replacing it, so pointers to its tracks, such as
    // gcr_track_data, stay valid.
    std::memcpy(drive->gcr, copy.get(), sizeof *copy);
    // No image lies behind the restored tracks: nothing is written back.
    if (drive->image != nullptr && drive->image->gcr_store == drive->gcr) {
        drive->image->gcr_store = nullptr;
    }
    drive->image = nullptr;
    // Cleared so that a track changed before the restore is not taken for a change to the new
    // contents.
    drive->gcr_dirty_track = 0;
    drive->gcr_image_loaded = 1;
    return 0;
}

int drive_snapshot_write_rom(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    drive_state *drive = drive_state_of(unit_index);
    rom_area area;
    if (!rom_area_of(drive->type, &area)) {
        return -1;
    }
    auto io = snapshot_io::create(s, module_name("DRIVEROM%i", unit_index).c_str(), MAJOR, MINOR);
    // The ROM buffer begins at drive address 0x8000, so an area starting at 0xC000 lies at offset
    // 0x4000.
    io.bytes(drive->rom + (area.start - 0x8000), area.size);
    return io.close();
}

int drive_snapshot_read_rom(snapshot *s, int unit_index)
{
    if (!valid_saved_unit(unit_index)) {
        return -1;
    }
    drive_state *drive = drive_state_of(unit_index);
    auto io = snapshot_io::open(s, module_name("DRIVEROM%i", unit_index).c_str());
    if (io.missing()) {
        return 0;
    }
    log_newer_version(io);
    rom_area area;
    // The area depends on the restored type, so this may only run after the "DRIVE" module has
    // been taken over.
    if (!rom_area_of(drive->type, &area)) {
        io.fail();
        return io.close();
    }
    io.bytes(drive->rom + (area.start - 0x8000), area.size);
    if (io.close() < 0) {
        return -1;
    }
    // Done only after the module was read in full, since the checksum has to describe the new
    // contents.
    drive_models_checksum_rom(unit_index);
    return 0;
}

int drive_write_snapshot(snapshot *s, int save_disks, int save_roms)
{
    // Under true emulation units 8 and 9 are saved below, so the virtual drives start at 10;
    // otherwise they cover all units from 8. drive_read_snapshot makes the same choice from the
    // restored switch.
    const unsigned int first_virtual = drive_true_emulation ? 10 : FIRST_UNIT;
    if (vdrive_snapshot_write(s, first_virtual) < 0) {
        return -1;
    }
    // Leaving out "DRIVE" is itself information: the reader takes its absence to mean that true
    // emulation was off.
    if (!drive_true_emulation) {
        return 0;
    }
    if (drive_contexts[0] == nullptr || drive_contexts[1] == nullptr) {
        return -1;
    }
    // Pending track changes reach the images first, or the sector modules would hold old data.
    drive_write_back_all();
    int zone_index[DRIVE_NUM] = {};
    // Fills rotation_copy and the zone indexes that block_of reads, so it must precede the loop
    // below.
    rotation_save(zone_index);

    bool as_gcr[SAVED_UNITS];
    drive_block b;
    b.video_standard = 0;
    int video_standard = 0;
    if (resource_get_value("MachineVideoStandard", &video_standard) == 0) {
        b.video_standard = static_cast<uint32_t>(video_standard);
    }
    for (int u = 0; u < SAVED_UNITS; u++) {
        const drive_state *drive = drive_state_of(u);
        // Loaded GCR tracks are stored as such; any other unit is offered to the sector writer,
        // which skips it when its controller holds no image.
        as_gcr[u] = save_disks && drive->gcr_image_loaded;
        b.units[u] = block_of(drive, zone_index[u]);
        b.attach_detach_clock[u] = drive->attach_detach_clock;
    }
    {
        // The inner block closes this module before the next one is created in the same snapshot.
        auto io = snapshot_io::create(s, "DRIVE", MAJOR, MINOR);
        drive_fields(io, b);
        if (io.close() < 0) {
            return -1;
        }
    }

    for (int u = 0; u < SAVED_UNITS; u++) {
        if (write_unit_modules(s, drive_contexts[u]) < 0) {
            return -1;
        }
    }
    if (save_disks) {
        for (int u = 0; u < SAVED_UNITS; u++) {
            const int result =
                as_gcr[u] ? drive_snapshot_write_gcrimage(s, u) : drive_snapshot_write_image(s, u);
            if (result < 0) {
                return -1;
            }
        }
    }
    if (save_roms) {
        for (int u = 0; u < SAVED_UNITS; u++) {
            if (drive_state_of(u)->enable && drive_snapshot_write_rom(s, u) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

int drive_read_snapshot(snapshot *s)
{
    drive_block b;
    {
        auto io = snapshot_io::open(s, "DRIVE");
        if (io.missing()) {
            resource_set_value("DriveTrueEmulation", 0);
            return 0;
        }
        if (drive_contexts[0] == nullptr || drive_contexts[1] == nullptr) {
            io.fail();
            return io.close();
        }
        // The disks now attached are about to lose their state, so their changes are written out
        // while the old one still stands.
        drive_write_back_all();
        log_newer_version(io);
        // Set before the block is applied, because the setter switches on the units with their
        // present types; done later, it would disturb the restored state.
        resource_set_value("DriveTrueEmulation", 1);
        drive_fields(io, b);
        for (const unit_block &u : b.units) {
            // Both units are checked before either is changed, so a bad second block does not
            // leave the first half restored.
            if (!block_is_sound(u)) {
                io.fail();
            }
        }
        if (io.close() < 0) {
            return -1;
        }
    }
    for (int u = 0; u < SAVED_UNITS; u++) {
        drive_state *drive = drive_state_of(u);
        if (drive->gcr == nullptr) {
            return -1;
        }
        restore_block(b.units[u], drive);
        drive->attach_detach_clock = b.attach_detach_clock[u];
    }
    int zone_index[DRIVE_NUM] = {};
    // The first placement gives the chip modules a valid track under the head while they are read.
    place_heads(b, zone_index);

    for (int u = 0; u < SAVED_UNITS; u++) {
        drive_state *drive = drive_state_of(u);
        if (drive->type == DRIVE_TYPE_1581) {
            // The 1581 is given the 2 MHz tables, a 1570 or 1571 those of its saved frequency, and
            // other types the 1 MHz tables and side 0.
            rotation_rebuild_tables(1, u);
        } else if (is_1570_or_1571(drive->type)) {
            rotation_rebuild_tables(drive->clock_frequency == 2 ? 1 : 0, u);
        } else {
            drive->side = 0;
            rotation_rebuild_tables(0, u);
        }
        if (!is_1570_or_1571(drive->type)) {
            resource_set_value("MachineVideoStandard", static_cast<int>(b.video_standard));
        }
    }

    for (int u = 0; u < SAVED_UNITS; u++) {
        // Both units get their type, ROM and memory before any processor or chip state is read
        // into them.
        if (restore_type(drive_contexts[u]) < 0) {
            return -1;
        }
    }
    for (int u = 0; u < SAVED_UNITS; u++) {
        // All data lines of the cable are set high, so that the chip modules start from an idle
        // cable.
        parallel_cable_drive_write(0xFF, 0, static_cast<unsigned int>(u));
    }
    for (int u = 0; u < SAVED_UNITS; u++) {
        if (read_unit_modules(s, drive_contexts[u]) < 0) {
            return -1;
        }
    }
    for (int u = 0; u < SAVED_UNITS; u++) {
        // Disks follow the chips, because the type and controller have to be in place before an
        // image can be attached to them. Of the two calls, the one whose module is absent returns
        // 0 and changes nothing.
        if (drive_snapshot_read_image(s, u) < 0 || drive_snapshot_read_gcrimage(s, u) < 0) {
            return -1;
        }
    }
    // The ROM copies of the units that run, as they were written.
    for (int u = 0; u < SAVED_UNITS; u++) {
        if (drive_state_of(u)->enable && drive_snapshot_read_rom(s, u) < 0) {
            return -1;
        }
    }
    // Corrects clock and side after the chip modules, and before the second placement, which then
    // has the last word on the rotation counters.
    settle_1571_ports(b);
    place_heads(b, zone_index);

    for (int u = 0; u < SAVED_UNITS; u++) {
        drive_context *ctx = drive_contexts[u];
        // Comes after the second placement, which puts back the raw offset from the file.
        fit_head_offset(ctx->drive);
        if (ctx->drive->enable) {
            drive_switch_on(ctx);
        }
    }
    // The bus lines are worked out from the restored ports, so this waits until both units are in.
    iec_recompute_lines_after_restore();
    drive_update_ui();
    return vdrive_snapshot_read(s, drive_true_emulation ? 10 : FIRST_UNIT) < 0 ? -1 : 0;
}
