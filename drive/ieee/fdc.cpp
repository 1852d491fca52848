/*
 * Stands in for the disk controller of the IEEE drives by working on the job bytes in the drive's
 * RAM instead of running controller code. fdc_reset picks the drive type and starts an alarm per
 * unit; fdc_alarm then steps through a start-up handshake with the DOS and, once running, scans
 * the job codes at intervals. fdc_do_job turns each job into sector accesses on the attached image
 * and returns the byte that replaces the code. All functions share fdc_table, where a dual unit 8
 * also uses entry 1 for its second mechanism. fdc_init must come before the first tick, since it
 * sets the RAM and ROM pointers.
 */
#include "drive/ieee/fdc.h"

#include <cstdint>
#include <cstring>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivesettings.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"

// Indexed by unit minus 8. In each record, image is the disk in use, while bound_image is the last
// one offered, even if the drive type refused it.
fdc_state fdc_table[4];

namespace {

constexpr unsigned int FIRST_UNIT = 8;
// Job n has its code at 0x03 + n, its header at 0x21 + 8n and its buffer at 0x100 * (n + 1). With
// 15 jobs the headers end at 0x98, just below the zone counts.
constexpr int JOBS = 15;
constexpr int SECTOR_SIZE = 256;

// Offsets in the job RAM.
constexpr int J_HANDSHAKE = 0x00;
constexpr int J_JOB_CODES = 0x03;
constexpr int J_HEADERS = 0x21;
constexpr int J_ZONE_COUNTS = 0x99;
constexpr int J_CLEARED = 0xA1;
// One byte for each mechanism: drive 0 here, drive 1 in the next byte.
constexpr int J_DISK_CHANGE = 0xA6;
constexpr int J_SIDES = 0xAC;
constexpr int J_ZONE_LIMITS = 0xB0;
constexpr int J_ZONE_LIMITS_SIDE_1 = 0xB4;

// Results replace the job code in RAM, so they must stay below 0x80; bit 7 marks a job still to be
// done.
constexpr uint8_t RESULT_NONE = 0;
constexpr uint8_t RESULT_DONE = 1;
constexpr uint8_t RESULT_NO_DRIVE = 3;
constexpr uint8_t RESULT_FORMAT_FAILED = 5;
constexpr uint8_t RESULT_VERIFY_DIFFERS = 7;
constexpr uint8_t RESULT_READ_ONLY = 8;
constexpr uint8_t RESULT_ID_DIFFERS = 0x0B;
constexpr uint8_t RESULT_IMAGE_FAILED = 0x0F;

// The disk image layer's codes for a sector it did not read at all: no
// such track or sector, no image stream.
constexpr int IMAGE_NO_SECTOR = 66;
constexpr int IMAGE_NO_STREAM = 74;

// The 8050 group's controller restart: SEI; JMP ($FFFC).
constexpr uint8_t restart_code[4] = {0x78, 0x6C, 0xFC, 0xFF};

struct fdc_module_state {
    log_channel log;
    bool log_open;
};

fdc_module_state module = {};

bool is_8050_group(int type)
{
    return type == DRIVE_TYPE_8050 || type == DRIVE_TYPE_8250 || type == DRIVE_TYPE_1001;
}

bool is_4040_group(int type) { return type == DRIVE_TYPE_3040 || type == DRIVE_TYPE_4040; }

drive_context *context_of(int unit_index) { return drive_contexts[unit_index]; }

CLOCK drive_clock(int unit_index) { return *context_of(unit_index)->clock; }

// The time is kept in the record as well as in the alarm, because the snapshot and the clock-guard
// callback work from the record.
void set_next_tick(fdc_state &rec, uint32_t clk)
{
    rec.alarm_clock = clk;
    if (rec.alarm != nullptr) {
        alarm_set(rec.alarm, clk);
    }
}

// The type whose rules decide for unit 8 + index: a dual unit 8 speaks for
// unit 9 too.
int deciding_type(int index)
{
    return drive_type_is_dual(fdc_table[0].type) ? fdc_table[0].type : fdc_table[index].type;
}

const char *image_type_name(unsigned int format)
{
    switch (format) {
    case DISK_IMAGE_TYPE_D80:
        return "D80";
    case DISK_IMAGE_TYPE_D82:
        return "D82";
    case DISK_IMAGE_TYPE_QDI:
        return "QDI";
    case DISK_IMAGE_TYPE_G64:
        return "G64";
    case DISK_IMAGE_TYPE_D64:
        return "D64";
    case DISK_IMAGE_TYPE_D67:
        return "D67";
    default:
        return nullptr;
    }
}

bool type_takes(int type, unsigned int format)
{
    if (is_8050_group(type)) {
        return format == DISK_IMAGE_TYPE_D80 || format == DISK_IMAGE_TYPE_D82;
    }
    return format == DISK_IMAGE_TYPE_QDI || format == DISK_IMAGE_TYPE_G64 ||
           format == DISK_IMAGE_TYPE_D64 || format == DISK_IMAGE_TYPE_D67;
}

// Needs a non-null image. bound_image stays, which lets fdc_reset attach the same disk again under
// a new type.
void detach_record(int index)
{
    fdc_state &rec = fdc_table[index];
    disk_image_log_detach(rec.image, module.log, FIRST_UNIT + static_cast<unsigned int>(index),
                          image_type_name(rec.image->format));
    rec.disk_change_count += 2;
    rec.image = nullptr;
}

int read_sector(disk_image *image, uint8_t *buffer, int track, int sector)
{
    // Read into a local copy first, so that a failed read leaves the job's buffer as it was.
    uint8_t data[SECTOR_SIZE];
    const int rc = disk_image_get_sector(image, data, static_cast<unsigned int>(track),
                                         static_cast<unsigned int>(sector));
    // A DOS code of the image's error bytes comes with the sector's bytes.
    if (rc < 0 || rc == IMAGE_NO_SECTOR || rc == IMAGE_NO_STREAM) {
        log_print_error(LOG_DEFAULT, "Cannot read T:%d S:%d from disk image.", track, sector);
        return -1;
    }
    std::memcpy(buffer, data, SECTOR_SIZE);
    return 0;
}

int write_sector(disk_image *image, const uint8_t *buffer, int track, int sector)
{
    if (disk_image_put_sector(image, buffer, static_cast<unsigned int>(track),
                              static_cast<unsigned int>(sector)) < 0) {
        log_print_error(LOG_DEFAULT, "Could not update T:%d S:%d on disk image.", track, sector);
        return -1;
    }
    return 0;
}

bool same_id(const uint8_t *header, const uint8_t *id)
{
    return header[0] == id[0] && header[1] == id[1];
}

// Recognises known code in the buffer by comparing bytes, since nothing here can run it. A match
// changes the state for the next tick and gives RESULT_NONE; anything else is reported as a
// failure.
uint8_t execute(int unit_index, const uint8_t *buffer0)
{
    fdc_state &rec = fdc_table[unit_index];
    // The whole 256-byte page must equal the ROM's copy, whereas the 8050 group is recognised by
    // its first four bytes alone.
    if (is_4040_group(rec.type) && std::memcmp(buffer0, rec.rom + 0x12F8, SECTOR_SIZE) == 0) {
        rec.state = FDC_STATE_SETUP;
        return RESULT_NONE;
    }
    if (is_8050_group(rec.type) && std::memcmp(buffer0, restart_code, sizeof restart_code) == 0) {
        rec.state = FDC_STATE_START;
        return RESULT_NONE;
    }
    return RESULT_IMAGE_FAILED;
}

// Writes every sector of the tracks with zeros; counts[t] for track t.
uint8_t format_tracks(int drive, const uint8_t *header, int tracks, const int *counts)
{
    disk_image *image = fdc_table[drive].image;
    if (image->write_protected) {
        return RESULT_READ_ONLY;
    }
    static const uint8_t zeros[SECTOR_SIZE] = {};
    uint8_t result = RESULT_DONE;
    // The result in the condition ends the track loop too, as the break below leaves only the
    // sector loop.
    for (int t = 1; t <= tracks && result == RESULT_DONE; t++) {
        for (int s = 0; s < counts[t]; s++) {
            if (write_sector(image, zeros, t, s) < 0) {
                result = RESULT_FORMAT_FAILED;
                break;
            }
        }
    }
    attach_set_disk_id(FIRST_UNIT + static_cast<unsigned int>(drive), header);
    return result;
}

// A format job counts only if the buffers from job 0 on hold the ROM's own format code; 2 buffers
// compare 512 bytes, 3 compare 768. Otherwise the fdc_format functions report success and leave
// the image alone.
bool holds_format_code(int unit_index, int rom_offset, int buffers)
{
    const fdc_state &rec = fdc_table[unit_index];
    return std::memcmp(rec.job_ram + SECTOR_SIZE, rec.rom + rom_offset,
                       static_cast<size_t>(SECTOR_SIZE * buffers)) == 0;
}

// The job snapshot fields, listed once for both directions.
struct fdc_fields {
    int state;
    // Cycles from the drive clock to the next tick, not an absolute time, so a snapshot can be
    // restored at another clock value.
    uint32_t alarm_offset;
    // Number of track and sector pairs stored. The writer stores 1; the reader skips the second
    // pair if there are more.
    int pairs;
    int last_track;
    int last_sector;
};

void list_fields(snapshot_io &io, fdc_fields &f)
{
    // The order of this chain is the snapshot layout; changing it changes writing and reading
    // together.
    io.byte(f.state).dword(f.alarm_offset).byte(f.pairs).byte(f.last_track).byte(f.last_sector);
}

void fdc_alarm(int offset, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    fdc_state &rec = fdc_table[i];
    uint8_t *j = rec.job_ram;
    // The alarm may be served offset cycles late. Counting from the time it was due keeps the
    // ticks evenly spaced instead of letting the delays add up.
    const uint32_t now = drive_clock(i) - static_cast<CLOCK>(offset);
    drive_state *drive = drive_state_of(i);
    switch (rec.state) {
    case FDC_STATE_START:
        if (is_8050_group(rec.type)) {
            // Half-tracks are twice the track number: 76 is track 38, and 36 below is track 18.
            drive->current_half_track = 76;
            j[J_HANDSHAKE] = 2;
        } else {
            drive->current_half_track = 36;
            j[J_HANDSHAKE] = 0x3F;
        }
        // The 2040 skips both handshake states and takes jobs from the next tick.
        rec.state = rec.type == DRIVE_TYPE_2040 ? FDC_STATE_RUNNING : FDC_STATE_WAIT_DOS;
        set_next_tick(rec, now + 2000);
        break;
    case FDC_STATE_WAIT_DOS:
        if (is_8050_group(rec.type)) {
            // The 8050 group's DOS answers by clearing the handshake byte; until then this state
            // repeats every 2000 cycles.
            if (j[J_HANDSHAKE] == 0) {
                j[J_HANDSHAKE] = 1;
                rec.state = FDC_STATE_SETUP;
            }
        } else if (is_4040_group(rec.type) && j[J_JOB_CODES] == 0xD0) {
            // This first 0xD0 job is acknowledged here and never reaches fdc_do_job.
            j[J_JOB_CODES] = 0;
            rec.state = FDC_STATE_SETUP;
        }
        set_next_tick(rec, now + 2000);
        break;
    case FDC_STATE_SETUP:
        // Wait until the DOS has cleared the previous handshake value before storing the final
        // one.
        if (j[J_HANDSHAKE] != 0) {
            set_next_tick(rec, now + 2000);
            break;
        }
        if (is_8050_group(rec.type)) {
            j[0x01] = 0x0E;
            j[0x02] = 0x2D;
            // fdc_format_8050 reads this byte back to choose between 77 and 154 tracks.
            j[J_SIDES] = rec.type == DRIVE_TYPE_8050 ? 1 : 2;
            j[0xEA] = 1;
            j[0xEE] = 5;
            j[J_HANDSHAKE] = 3;
        } else {
            j[J_HANDSHAKE] = 0x0F;
        }
        rec.state = FDC_STATE_RUNNING;
        set_next_tick(rec, now + 10000);
        break;
    case FDC_STATE_RUNNING:
        // Each tick reports one change and counts down, so an attach, which adds 2, is seen on two
        // ticks. The flag is set again even if the DOS cleared it in between.
        if (rec.disk_change_count != 0) {
            j[J_DISK_CHANGE] = 1;
            rec.disk_change_count--;
        }
        // The second mechanism's changes are reported through unit 8's RAM, as that is where the
        // dual drive's DOS looks.
        if (i == 0 && drive_type_is_dual(rec.type) && fdc_table[1].disk_change_count != 0) {
            j[J_DISK_CHANGE + 1] = 1;
            fdc_table[1].disk_change_count--;
        }
        for (int n = JOBS - 1; n >= 0; n--) {
            // Bit 7 marks a waiting job, bit 0 selects the drive and the rest is the command: 0x81
            // is command 0x80 on drive 1. Higher job numbers are served first.
            const uint8_t code = j[J_JOB_CODES + n];
            if (code & 0x80) {
                j[J_JOB_CODES + n] = fdc_do_job(i, n, code & 1, static_cast<uint8_t>(code & 0xFE),
                                                j + J_HEADERS + 8 * n);
            }
        }
        j[J_CLEARED] = 0;
        j[J_CLEARED + 1] = 0;
        set_next_tick(rec, now + 30000);
        break;
    default:
        break;
    }
}

}  // namespace

void fdc_init(drive_context *ctx)
{
    fdc_state &rec = fdc_table[ctx->index];
    // Job RAM offsets count from here, so offset 0x03 is ram + 0x103. The pointers refer to the
    // drive's own memory, and nothing here frees it.
    rec.job_ram = ctx->cpu_memory->ram + 0x100;
    rec.rom = ctx->drive->rom + (0xC000 - 0x8000);
    // The log channel is shared by all units, so only the first call opens it.
    if (!module.log_open) {
        module.log = log_open_channel("fdc");
        module.log_open = true;
    }
    void *data = reinterpret_cast<void *>(static_cast<intptr_t>(ctx->index));
    rec.alarm =
        alarm_create(ctx->cpu->alarms, str_format("fdc%i", ctx->index).c_str(), fdc_alarm, data);
    clock_guard_add_callback(ctx->cpu->guard, fdc_clock_pulled_back, data);
}

void fdc_shutdown(drive_context *ctx) { fdc_table[ctx->index] = {}; }

// The order matters: images are detached while the old type is still in the record, then the type
// changes, then the bound images are offered again under the new type's rules.
void fdc_reset(int unit_index, int type)
{
    fdc_state &rec = fdc_table[unit_index];
    if (rec.image != nullptr) {
        // Drops changes not yet reported, so that only the detach and a following attach count.
        rec.disk_change_count = 0;
        detach_record(unit_index);
    }
    // rec.type is still the old type here, so a drive that was dual until now lets go of its
    // second disk.
    if (unit_index == 0 && drive_type_is_dual(rec.type) && fdc_table[1].image != nullptr) {
        fdc_table[1].disk_change_count = 0;
        detach_record(1);
    }
    if (drive_type_is_ieee_fdc(type)) {
        rec.type = type;
        rec.state = FDC_STATE_START;
        set_next_tick(rec, drive_clock(unit_index) + 20);
    } else {
        rec.type = DRIVE_TYPE_NONE;
        if (rec.alarm != nullptr) {
            alarm_unset(rec.alarm);
        }
        rec.state = FDC_STATE_OFF;
    }
    // Must follow the type assignment, because fdc_attach_image decides by the type in the table.
    if (rec.bound_image != nullptr) {
        fdc_attach_image(rec.bound_image, FIRST_UNIT + static_cast<unsigned int>(unit_index));
    }
    if (unit_index == 0 && drive_type_is_dual(type) && fdc_table[1].bound_image != nullptr) {
        fdc_attach_image(fdc_table[1].bound_image, FIRST_UNIT + 1);
    }
}

int fdc_attach_image(disk_image *image, unsigned int unit)
{
    if (unit != FIRST_UNIT && unit != FIRST_UNIT + 1) {
        return -1;
    }
    const int index = static_cast<int>(unit - FIRST_UNIT);
    fdc_state &rec = fdc_table[index];
    // Stored before the checks on purpose of order: an image refused with -1 is still remembered,
    // and a later fdc_reset to a type that takes it will attach it.
    rec.bound_image = image;
    const int type = deciding_type(index);
    if (type == DRIVE_TYPE_NONE || image == nullptr || !type_takes(type, image->format)) {
        return -1;
    }
    disk_image_log_attach(image, module.log, unit, image_type_name(image->format));
    rec.image = image;
    rec.disk_change_count += 2;
    return 0;
}

int fdc_detach_image(disk_image *image, unsigned int unit)
{
    if (unit != FIRST_UNIT && unit != FIRST_UNIT + 1) {
        return -1;
    }
    const int index = static_cast<int>(unit - FIRST_UNIT);
    fdc_state &rec = fdc_table[index];
    // The binding is forgotten even when the call then returns -1, so a reset does not bring the
    // image back.
    rec.bound_image = nullptr;
    const int type = deciding_type(index);
    if (type == DRIVE_TYPE_NONE || image == nullptr || !type_takes(type, image->format)) {
        return -1;
    }
    disk_image_log_detach(image, module.log, unit, image_type_name(image->format));
    rec.disk_change_count += 2;
    rec.image = nullptr;
    return 0;
}

void fdc_clock_pulled_back(CLOCK amount, void *data)
{
    fdc_state &rec = fdc_table[reinterpret_cast<intptr_t>(data)];
    if (rec.state != FDC_STATE_OFF) {
        // Keeps the recorded time in step with the reduced clock: 5000 less 4000 gives 1000, and a
        // time that would fall below zero becomes 0. The alarm itself is not set here.
        rec.alarm_clock = rec.alarm_clock > amount ? rec.alarm_clock - amount : 0;
    }
}

// unit_index names the controller, whose RAM, ROM and type apply; d names the mechanism, whose
// image, ID and head position apply. They differ only for drive 1 of a dual unit 8.
uint8_t fdc_do_job(int unit_index, int job, int drive_bit, uint8_t code, uint8_t *header)
{
    fdc_state &rec = fdc_table[unit_index];
    int d = unit_index;
    if (drive_type_is_dual(rec.type)) {
        // Only unit 8 has a second mechanism's record (unit 9's).
        if (unit_index == 0) {
            d = drive_bit;
        } else if (drive_bit) {
            return RESULT_NO_DRIVE;
        }
    } else if (drive_bit) {
        return RESULT_NO_DRIVE;
    }
    uint8_t *buffer = rec.job_ram + SECTOR_SIZE * (job + 1);
    fdc_state &mech = fdc_table[d];
    // 0xD0 works on code in RAM and needs no disk; every other command ends here without one.
    if (mech.image == nullptr && code != 0xD0) {
        return RESULT_NO_DRIVE;
    }
    const unsigned int unit = FIRST_UNIT + static_cast<unsigned int>(d);
    uint8_t id[2] = {0, 0};
    attach_get_disk_id(unit, id);
    int track = header[2];
    const int sector = header[3];
    uint8_t result = RESULT_NONE;
    switch (code) {
    case 0x80:
        if (!same_id(header, id)) {
            result = RESULT_ID_DIFFERS;
        } else {
            result = read_sector(mech.image, buffer, track, sector) < 0 ? RESULT_IMAGE_FAILED
                                                                        : RESULT_DONE;
        }
        break;
    case 0x90:
        if (!same_id(header, id)) {
            result = RESULT_ID_DIFFERS;
        } else if (mech.image->write_protected) {
            result = RESULT_READ_ONLY;
        } else {
            result = write_sector(mech.image, buffer, track, sector) < 0 ? RESULT_IMAGE_FAILED
                                                                         : RESULT_DONE;
        }
        break;
    case 0xA0:
        if (!same_id(header, id)) {
            result = RESULT_ID_DIFFERS;
        } else {
            uint8_t data[SECTOR_SIZE];
            if (read_sector(mech.image, data, track, sector) < 0) {
                result = RESULT_IMAGE_FAILED;
            } else {
                int differing = 0;
                // Counts differing bytes; a single one is enough to fail the verify. The job's
                // buffer is not changed.
                for (int k = 0; k < SECTOR_SIZE; k++) {
                    differing += data[k] != buffer[k];
                }
                result = differing != 0 ? RESULT_VERIFY_DIFFERS : RESULT_DONE;
            }
        }
        break;
    case 0xB0:
        // Hands the disk's ID back in the header, with sector 1. The track is the one the caller
        // put there.
        header[0] = id[0];
        header[1] = id[1];
        header[3] = 1;
        result = RESULT_DONE;
        break;
    case 0xC0:
        // Moves the head to track 1, through the common lines at the end.
        track = 1;
        if (rec.type == DRIVE_TYPE_2040) {
            header[2] = 18;
        }
        result = RESULT_DONE;
        break;
    case 0xD0:
        // The code is looked for in job 0's buffer whatever the job number.
        result = execute(unit_index, rec.job_ram + SECTOR_SIZE);
        // The controller is about to restart or set up again, so the head position and the last
        // track and sector stay as they are.
        if (result == RESULT_NONE) {
            return result;
        }
        break;
    case 0xE0:
        if (rec.type == DRIVE_TYPE_2040) {
            result = fdc_format_2040(unit_index, d, header);
        } else if (is_4040_group(rec.type)) {
            result = fdc_format_4040(unit_index, d, header);
        } else {
            result = fdc_format_8050(unit_index, d, header);
        }
        break;
    case 0xF0:
        result = same_id(header, id) ? RESULT_DONE : RESULT_ID_DIFFERS;
        break;
    default:
        // An unknown command, such as 0x82, yields RESULT_NONE, which clears its job code.
        break;
    }
    drive_state_of(d)->current_half_track = 2 * track;
    mech.last_track = track;
    mech.last_sector = header[3];
    return result;
}

uint8_t fdc_format_2040(int unit_index, int drive, const uint8_t *header)
{
    if (!holds_format_code(unit_index, 0x2040, 2)) {
        return RESULT_DONE;
    }
    // Indexed by track number from 1, so entry 0 is unused.
    int counts[36];
    for (int t = 1; t <= 35; t++) {
        // Zones of 17, 7, 6 and 5 tracks: 357 + 140 + 108 + 85 = 690 sectors.
        counts[t] = t <= 17 ? 21 : t <= 24 ? 20 : t <= 30 ? 18 : 17;
    }
    return format_tracks(drive, header, 35, counts);
}

uint8_t fdc_format_4040(int unit_index, int drive, const uint8_t *header)
{
    if (!holds_format_code(unit_index, 0x1000, 2)) {
        return RESULT_DONE;
    }
    static constexpr int lower_limits[4] = {0, 17, 24, 30};
    const uint8_t *j = fdc_table[unit_index].job_ram;
    int counts[36];
    for (int t = 1; t <= 35; t++) {
        int z = 3;
        // Finds the highest zone whose lower limit is below the track: track 20 passes 30 and 24
        // and stops at 17, zone 1. Zone 0 needs no test.
        while (z > 0 && !(lower_limits[z] < t)) {
            z--;
        }
        // The counts lie in reverse order, zone 0 at 0x9C down to zone 3 at 0x99, so track 20
        // takes the byte at 0x9B.
        counts[t] = j[0x9C - z];
    }
    return format_tracks(drive, header, 35, counts);
}

uint8_t fdc_format_8050(int unit_index, int drive, const uint8_t *header)
{
    if (!holds_format_code(unit_index, 0x0000, 3)) {
        return RESULT_DONE;
    }
    const uint8_t *j = fdc_table[unit_index].job_ram;
    const int tracks = j[J_SIDES] < 2 ? 77 : 154;
    int counts[155];
    int count = 0;
    for (int t = 1; t <= tracks; t++) {
        // Side 1 has its own limits, compared with the full track number: track 78 is the first to
        // use them.
        const int limits = t <= 77 ? J_ZONE_LIMITS : J_ZONE_LIMITS_SIDE_1;
        for (int z = 3; z >= 0; z--) {
            // Limits are exclusive and tried from entry 3 down; the first one above the track
            // selects the count. If none is, the previous track's count stays in force, starting
            // from 0.
            if (j[limits + z] > t) {
                count = j[J_ZONE_COUNTS + z];
                break;
            }
        }
        counts[t] = count;
    }
    return format_tracks(drive, header, tracks, counts);
}

int fdc_snapshot_write_module(snapshot *s, int unit_index)
{
    const fdc_state &rec = fdc_table[unit_index];
    // A unit without this controller writes no module, and that counts as success.
    if (rec.state == FDC_STATE_OFF) {
        return 0;
    }
    snapshot_io io = snapshot_io::create(s, str_format("FDC%i", unit_index).c_str(), 0, 0);
    if (io.missing()) {
        return -1;
    }
    // With the alarm due at 5000 and the clock at 4200, 800 is stored; reading adds it to the
    // clock of that moment.
    fdc_fields f = {rec.state, rec.alarm_clock - drive_clock(unit_index), 1, rec.last_track,
                    rec.last_sector};
    list_fields(io, f);
    return io.close();
}

int fdc_snapshot_read_module(snapshot *s, int unit_index)
{
    const std::string name = str_format("FDC%d", unit_index);
    snapshot_io io = snapshot_io::open(s, name.c_str());
    if (io.missing()) {
        log_print_error(module.log, "Could not find snapshot module %s", name.c_str());
        return -1;
    }
    if (io.major() != 0) {
        io.refuse_version(module.log, 0, 0);
        return -1;
    }
    fdc_fields f = {};
    list_fields(io, f);
    // Step over the second pair, which has no field in the record.
    if (f.pairs > 1) {
        uint8_t dropped[2];
        io.bytes(dropped, 2);
    }
    if (f.state > FDC_STATE_RUNNING) {
        return -1;
    }
    // The record changes only after all fields have been read, so a short module leaves the unit
    // as it was. Type and images are not part of the module.
    if (io.ok()) {
        fdc_state &rec = fdc_table[unit_index];
        rec.state = f.state;
        set_next_tick(rec, drive_clock(unit_index) + f.alarm_offset);
        rec.last_track = f.last_track;
        rec.last_sector = f.last_sector;
    }
    return io.close();
}
