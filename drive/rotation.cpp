/*
 * Works out which byte of a GCR track is under the head from the drive cycles passed since the
 * last update. rotation_rotate_disk turns the cycles into bits with the current zone's table,
 * moves the head by whole bytes, latches or writes data, and raises byte-ready outside a SYNC.
 * Timing state lives here per unit, while track pointer, head offset and latched byte live in
 * drive_state. The tables have to be built before the first rotation, and disk-change timers in
 * drive_state override the data and the write-protect sensor for a while.
 */
#include "drive/rotation.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "drive/drive.h"
#include "drive/driveimage.h"
#include "drive/gcr.h"

namespace {

// bit_count, bit_fraction and last_clock describe one moment and are committed together. Cycles
// after last_clock are not yet in the two counters, though sync_bits may already include them.
struct rotation_state {
    const rotation_step *zone_table;  // one of zone_tables
    rotation_step zone_tables[4][ROTATION_TABLE_SIZE];
    uint32_t bit_count;     // bits passed and not yet taken as bytes
    uint32_t bit_fraction;  // below 65,536
    uint32_t sync_bits;     // bits of the next byte already under the head
    int mode_change_pending;
    int read_mode;
    uint32_t last_clock;  // drive clock of the last committed update
};

rotation_state rotation[DRIVE_NUM];

// What an empty track's pointer shows: nothing reads or writes it while
// the track's size is 0.
uint8_t no_track[1];

constexpr uint32_t CYCLES_PER_RATE = 1000000;
constexpr uint32_t FRACTION_ONE = 65536;
constexpr uint32_t LONGEST_STEP = ROTATION_TABLE_SIZE - 1;

// Disk-change times in drive cycles: the write-protect sensor is covered
// while a disk goes out and comes in, and the head sees no data until the
// new disk is settled.
constexpr uint32_t DETACH_COVERED = 600000;
constexpr uint32_t SWAP_OPEN = 1200000;
constexpr uint32_t ATTACH_SETTLED = 1800000;

rotation_state &state_of(const drive_state *drive) { return rotation[drive->index & 3]; }

void build_tables(rotation_state &r, int two_mhz)
{
    for (int zone = 0; zone < 4; zone++) {
        const uint64_t rate = drive_rotation_rates[two_mhz ? 1 : 0][zone];
        for (uint32_t j = 0; j < ROTATION_TABLE_SIZE; j++) {
            // 64 bits are needed, as the remainder times 65,536 can pass 32 bits. At 250,000 bits
            // per million cycles, j = 26 gives 6,500,000: 6 whole bits and a fraction of 32,768,
            // one half.
            const uint64_t product = rate * j;
            r.zone_tables[zone][j].whole = static_cast<uint32_t>(product / CYCLES_PER_RATE);
            r.zone_tables[zone][j].fraction =
                static_cast<uint32_t>(product % CYCLES_PER_RATE * FRACTION_ONE / CYCLES_PER_RATE);
        }
    }
    // Only the first build selects zone 0; a rebuild for another clock speed keeps the zone in
    // use.
    if (r.zone_table == nullptr) {
        r.zone_table = r.zone_tables[0];
    }
}

// The bits of a pause longer than one table step: whole steps of 4,095
// cycles, then the rest. Adding the fractions first and carrying once gives
// what carrying after every step gives.
__attribute__((noinline)) void count_long_pause(const rotation_step *table, uint32_t delta,
                                                uint32_t *bits, uint32_t *fraction)
{
    // With rate 250,000, a fraction of 0 and 10,000 cycles there are 2 steps and a rest of 1,810.
    // The whole parts give 2 x 1,023 + 452 = 2,498, the fractions 2 x 49,152 + 32,768 = 131,072,
    // which carries 2: 2,500 bits.
    const uint64_t steps = delta / LONGEST_STEP;
    const uint32_t rest = delta % LONGEST_STEP;
    uint64_t whole = steps * table[LONGEST_STEP].whole + table[rest].whole;
    uint64_t sum = *fraction + steps * table[LONGEST_STEP].fraction + table[rest].fraction;
    whole += sum / FRACTION_ONE;
    *bits += static_cast<uint32_t>(whole);
    *fraction = static_cast<uint32_t>(sum % FRACTION_ONE);
}

uint32_t wrap(uint32_t offset, uint32_t size)
{
    // One subtraction covers less than two turns; the division is left for longer pauses. The size
    // must not be 0.
    if (offset >= size) {
        offset -= size;
        if (offset >= size) {
            offset %= size;
        }
    }
    return offset;
}

// Write mode: every passed byte becomes the write value.
__attribute__((noinline)) uint32_t write_bytes(drive_state *drive, uint32_t offset, uint32_t bytes,
                                               uint32_t size)
{
    uint8_t *track = drive->gcr_track_data;
    // A full turn or more overwrites the whole track, so one fill is enough and only the remainder
    // moves the head: 8,000 bytes on a track of 7,692 advance it by 308.
    if (bytes >= size) {
        std::memset(track, drive->gcr_write_value, size);
        return (offset + bytes % size) % size;
    }
    for (; bytes > 0; bytes--) {
        track[offset] = drive->gcr_write_value;
        offset = offset + 1 < size ? offset + 1 : 0;
    }
    return offset;
}

// The slot of a track and its size; an empty track beyond the store.
void select_track(const drive_state *drive, int track, uint8_t **data, uint32_t *size)
{
    // Tracks count from 1. The empty result still has a valid pointer, but callers must go by the
    // size of 0.
    if (drive->gcr == nullptr || track < 1 || track > GCR_MAX_TRACKS) {
        *data = no_track;
        *size = 0;
        return;
    }
    *data = drive->gcr->track_data[track - 1];
    *size = std::min<uint32_t>(drive->gcr->track_size[track - 1], GCR_TRACK_BYTES);
}

int highest_half_track(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_2031:
        return 84;
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        return 140;
    default:
        // No limit by type; select_track then gives an empty track for half tracks beyond the
        // store.
        return 0x7FFFFFFF;
    }
}

bool is_1571(int type) { return type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1571CR; }

}  // namespace

// 250,000 is one bit in 4 cycles, or 32 cycles a byte; 307,692 is about 3.25 cycles a bit, or 26 a
// byte. At 2 MHz the same disk passes half as many bits per cycle.
const uint32_t drive_rotation_rates[2][4] = {
    {250000, 266667, 285714, 307692},
    {125000, 133333, 142857, 153846},
};

void rotation_rotate_disk(drive_state *drive)
{
    rotation_state &r = state_of(drive);
    const CLOCK now = *drive->clock;
    const uint32_t delta = now - r.last_clock;
    uint32_t bits = r.bit_count;
    uint32_t fraction = r.bit_fraction;
    if (delta < ROTATION_TABLE_SIZE) {
        bits += r.zone_table[delta].whole;
        fraction += r.zone_table[delta].fraction;
        if (fraction >= FRACTION_ONE) {
            fraction -= FRACTION_ONE;
            bits++;
        }
    } else {
        count_long_pause(r.zone_table, delta, &bits, &fraction);
    }
    // Set even when the update is not committed, so that rotation_sync_test sees the part of the
    // next byte already passed.
    r.sync_bits = bits;
    // Not a whole byte yet: the next update counts again from last_clock,
    // so the fraction of these cycles must not stay added.
    if (bits <= 7) {
        return;
    }
    // From here the update is committed. At 250,000, a look after 20 cycles finds 5 bits and
    // returns; one after 40 counts all 40 again, finds 10, passes one byte and keeps 2 bits.
    r.bit_fraction = fraction;
    r.last_clock = now;

    const uint32_t size = static_cast<uint32_t>(drive->gcr_track_size);
    // On an empty track time still passes and a pending mode change completes, but the return
    // comes before byte-ready can rise.
    if (size == 0) {
        r.bit_count = r.sync_bits = bits & 7;
        r.mode_change_pending = 0;
        r.read_mode = drive->read_write_mode;
        drive->gcr_read_byte = 0;
        return;
    }
    uint8_t *track = drive->gcr_track_data;
    uint32_t offset = static_cast<uint32_t>(drive->gcr_head_offset);
    if (offset >= size) {
        offset %= size;
    }
    // At least 8 bits are present here, so taking a byte off cannot underflow. Reading steps first
    // and then latches, so the offset names the latched byte; writing stores first and then steps,
    // so it names the next byte to write.
    if (r.mode_change_pending) {
        // The switch takes one byte in the old mode.
        if (r.read_mode) {
            offset = offset + 1 < size ? offset + 1 : 0;
            drive->gcr_read_byte = track[offset];
        } else {
            drive->gcr_dirty_track = 1;
            track[offset] = drive->gcr_write_value;
            offset = offset + 1 < size ? offset + 1 : 0;
        }
        bits -= 8;
        r.mode_change_pending = 0;
        r.read_mode = drive->read_write_mode;
    }
    // After a mode change fewer than 8 bits may be left; reading then latches the current byte of
    // the new position and writing stores nothing.
    if (r.read_mode) {
        offset = wrap(offset + (bits >> 3), size);
        drive->gcr_read_byte = track[offset];
    } else {
        drive->gcr_dirty_track = 1;
        offset = write_bytes(drive, offset, bits >> 3, size);
    }
    bits &= 7;
    r.bit_count = r.sync_bits = bits;
    drive->gcr_head_offset = static_cast<int>(offset);
    // The test reads the head offset, sync_bits and read_mode, so all three must be up to date
    // first. In write mode it returns 0x80, so byte-ready rises.
    if (rotation_sync_test(drive) != 0) {
        drive->byte_ready_level = 1;
        drive->byte_ready_edge = 1;
    }
}

int rotation_sync_test(drive_state *drive)
{
    const rotation_state &r = state_of(drive);
    const uint32_t size = static_cast<uint32_t>(drive->gcr_track_size);
    // No SYNC is seen while writing, while a new disk settles or on an empty track.
    if (!r.read_mode || drive->attach_clock != 0 || size == 0) {
        return 0x80;
    }
    const uint8_t *track = drive->gcr_track_data;
    uint32_t offset = static_cast<uint32_t>(drive->gcr_head_offset);
    if (offset >= size) {
        offset %= size;
    }
    const uint8_t current = track[offset];
    const uint8_t previous = track[offset == 0 ? size - 1 : offset - 1];
    // Ten ones in a row make a SYNC, here across the boundary into the current byte: 0x03 followed
    // by 0xFF has 2 + 8.
    int ones = std::countr_one(previous) + std::countl_one(current);
    if (ones > 9) {
        return 0;
    }
    // Unless the current byte is all ones, only the run at its end can go on into the next byte.
    // With 0x01, 0xFF, 0xFF the count so far is 9, and one bit passed in sync_bits makes it a
    // SYNC.
    if (current != 0xFF) {
        ones = std::countr_one(current);
    }
    const uint8_t following = track[offset + 1 < size ? offset + 1 : 0];
    ones += static_cast<int>(
        std::min<uint32_t>(r.sync_bits, static_cast<uint32_t>(std::countl_one(following))));
    return ones >= 10 ? 0 : 0x80;
}

void rotation_update_read_byte(drive_state *drive)
{
    const CLOCK now = *drive->clock;
    // A timer value of 0 means no change in progress. The call that finds the time over only
    // clears the timer; the rotation catches up from a later call.
    if (drive->attach_clock != 0) {
        if (now - drive->attach_clock >= ATTACH_SETTLED) {
            drive->attach_clock = 0;
            return;
        }
        drive->gcr_read_byte = 0;
        return;
    }
    if (drive->attach_detach_clock != 0) {
        if (now - drive->attach_detach_clock >= SWAP_OPEN) {
            drive->attach_detach_clock = 0;
            return;
        }
        drive->gcr_read_byte = 0;
        return;
    }
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
}

int drive_write_protect_sense(drive_state *drive)
{
    const CLOCK now = *drive->clock;
    // The timers are tested in the order out, gap, in, and an expired one is cleared and falls
    // through. If all three start at the same clock, the sensor reads 0 up to 600,000 cycles, 0x10
    // up to 1,200,000, 0 up to 1,800,000, and then follows the image.
    if (drive->detach_clock != 0) {
        if (now - drive->detach_clock < DETACH_COVERED) {
            return 0;
        }
        drive->detach_clock = 0;
    }
    if (drive->attach_detach_clock != 0) {
        if (now - drive->attach_detach_clock < SWAP_OPEN) {
            return 0x10;
        }
        drive->attach_detach_clock = 0;
    }
    if (drive->attach_clock != 0) {
        if (now - drive->attach_clock < ATTACH_SETTLED) {
            return 0;
        }
        drive->attach_clock = 0;
    }
    if (drive->gcr_image_loaded) {
        return drive->read_only ? 0 : 0x10;
    }
    return 0x10;
}

void rotation_reset(drive_state *drive)
{
    rotation_state &r = state_of(drive);
    r.zone_table = r.zone_tables[0];
    r.mode_change_pending = 0;
    r.bit_count = 0;
    r.bit_fraction = 0;
    r.sync_bits = 0;
    r.read_mode = 1;
    // Time before the reset must not count as rotation. The table contents stay as they were
    // built.
    r.last_clock = *drive->clock;
}

void rotation_init_tables(int two_mhz, int unit)
{
    rotation_state &r = rotation[unit & 3];
    build_tables(r, two_mhz);
    r.bit_count = 0;
    r.bit_fraction = 0;
}

void rotation_rebuild_tables(int two_mhz, int unit) { build_tables(rotation[unit & 3], two_mhz); }

void rotation_set_speed_zone(unsigned int zone, int unit)
{
    rotation_state &r = rotation[unit & 3];
    // The next update counts all cycles since last_clock at the new speed, so a caller must bring
    // the rotation up to date before changing the zone.
    r.zone_table = r.zone_tables[zone & 3];
}

// Only marks the change; the update takes the new mode from read_write_mode, so two calls before
// one update still cost a single byte.
void rotation_change_mode(int unit) { rotation[unit & 3].mode_change_pending = 1; }

// Moving last_clock by the same amount as the drive clock leaves the cycles still to be counted
// unchanged.
void rotation_shift_clock(CLOCK amount, int unit) { rotation[unit & 3].last_clock -= amount; }

void rotation_save(int *zone_index)
{
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        const rotation_state &r = rotation[unit];
        const rotation_step *first = r.zone_tables[0];
        // The distance into the table array, so zone 2 gives 8,192; 0 if no zone has been selected
        // yet.
        zone_index[unit] = r.zone_table != nullptr ? static_cast<int>(r.zone_table - first) : 0;
        drive_state *drive = drive_state_of(unit);
        if (drive == nullptr) {
            continue;
        }
        drive->rotation_copy[0] = r.bit_count;
        drive->rotation_copy[1] = r.bit_fraction;
        drive->rotation_copy[2] = static_cast<uint32_t>(r.mode_change_pending);
        drive->rotation_copy[3] = static_cast<uint32_t>(r.read_mode);
        drive->rotation_copy[4] = r.last_clock;
    }
}

void rotation_restore(const int *zone_index)
{
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        rotation_state &r = rotation[unit];
        // A saved index names one of the four tables; anything else is
        // taken as the table it falls in.
        r.zone_table = r.zone_tables[(static_cast<unsigned int>(zone_index[unit]) >> 12) & 3];
        const drive_state *drive = drive_state_of(unit);
        if (drive == nullptr) {
            continue;
        }
        r.bit_count = drive->rotation_copy[0];
        // Kept below 65,536, because rotation_rotate_disk carries at most once for a short step.
        r.bit_fraction = drive->rotation_copy[1] % FRACTION_ONE;
        r.mode_change_pending = static_cast<int>(drive->rotation_copy[2]);
        r.read_mode = static_cast<int>(drive->rotation_copy[3]);
        r.last_clock = drive->rotation_copy[4];
        // Not part of the saved copy; the next rotation works it out again.
        r.sync_bits = r.bit_count;
    }
}

void drive_move_head(int half_track, drive_state *drive)
{
    // Half track 2 is track 1, the lowest; an odd half track uses the track below it, so 35
    // selects track 17.
    half_track = std::max(2, std::min(half_track, highest_half_track(drive->type)));
    drive->current_half_track = half_track;
    uint8_t *data;
    uint32_t size;
    select_track(drive, half_track / 2, &data, &size);
    const uint32_t old_size = static_cast<uint32_t>(drive->gcr_track_size);
    uint32_t offset = 0;
    if (old_size != 0 && size != 0) {
        // Scales the offset to the new length: 3,846 of 7,692 bytes becomes 3,571 of 7,142, half a
        // turn in both. If either track is empty the head starts at 0.
        offset = static_cast<uint32_t>(uint64_t(size) *
                                       static_cast<uint32_t>(drive->gcr_head_offset) / old_size);
        offset %= size;
    }
    // The pointer to the old track is lost here, so a dirty track has to be written back before
    // the call, as drive_step_head does.
    drive->gcr_track_data = data;
    drive->gcr_head_offset = static_cast<int>(offset);
    drive->gcr_track_size = static_cast<int>(size);
}

void drive_step_head(int step, drive_state *drive)
{
    // Comes before the limit below, so even a step that is refused writes the track back.
    drive_write_back_track(drive);
    // Half track 71 lies between the last track of side 0 and the first of
    // side 1: a 1571's head never stops there.
    if (is_1571(drive->type) && drive->current_half_track + step == 71) {
        return;
    }
    drive_move_head(drive->current_half_track + step, drive);
}

void drive_refresh_track_size(drive_state *drive)
{
    uint8_t *data;
    uint32_t size;
    select_track(drive, drive->current_half_track / 2, &data, &size);
    // Only the size is renewed. The head offset may now lie beyond it, which rotation_rotate_disk
    // and rotation_sync_test handle by wrapping.
    drive->gcr_track_size = static_cast<int>(size);
}
