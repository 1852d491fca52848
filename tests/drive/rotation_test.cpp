#include "drive/rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "drive/drive_fixture.h"

namespace {

// The first track of each zone 0 to 3 under the single-sided layout.
constexpr int zone_track[4] = {31, 25, 18, 1};

struct rotation_copy {
    uint32_t bit_count, bit_fraction, mode_change_pending, read_mode, last_clock;
    int zone_index;
};

class Rotation : public DriveUnits {
protected:
    drive_state *d() { return unit(0); }

    // Reading at clock `start` in a zone, the head at byte 0 of a track of
    // that zone filled with `fill`.
    void spin(unsigned int zone, CLOCK start, uint8_t fill = 0x55, int two_mhz = 0)
    {
        rotation_init_tables(two_mhz, 0);
        drive_clocks[0] = start;
        rotation_reset(d());
        rotation_set_speed_zone(zone, 0);
        drive_move_head(2 * zone_track[zone], d());
        std::memset(d()->gcr_track_data, fill, size_t(d()->gcr_track_size));
        d()->gcr_head_offset = 0;
        d()->read_write_mode = 1;
        d()->byte_ready_level = 0;
    }
    void at(CLOCK clock)
    {
        drive_clocks[0] = clock;
        rotation_rotate_disk(d());
    }
    static rotation_copy saved()
    {
        int index[DRIVE_NUM];
        rotation_save(index);
        const uint32_t *c = drive_state_of(0)->rotation_copy;
        return {c[0], c[1], c[2], c[3], c[4], index[0]};
    }
};

TEST_F(Rotation, ZoneThreeAtOneMegahertzCountsBitsAndTheirFraction)
{
    spin(3, 1000);
    at(1100);
    EXPECT_EQ(d()->gcr_head_offset, 3) << "30 bits";
    rotation_copy c = saved();
    EXPECT_EQ(c.bit_count, 6u);
    EXPECT_EQ(c.bit_fraction, 50410u);
    EXPECT_EQ(c.last_clock, 1100u);
    EXPECT_EQ(c.zone_index, 3 * 4096);

    // 26 cycles are 7 + 65,535/65,536 bits: no byte yet, and nothing is kept,
    // so 27 cycles counted from the same clock give 8 bits, not 9.
    spin(3, 1000);
    at(1026);
    c = saved();
    EXPECT_EQ(d()->gcr_head_offset, 0);
    EXPECT_EQ(c.bit_count, 0u);
    EXPECT_EQ(c.bit_fraction, 0u);
    EXPECT_EQ(c.last_clock, 1000u);
    at(1027);
    c = saved();
    EXPECT_EQ(d()->gcr_head_offset, 1);
    EXPECT_EQ(c.bit_count, 0u);
    EXPECT_EQ(c.bit_fraction, 20164u) << "the fraction of 27 cycles alone";
    EXPECT_EQ(c.last_clock, 1027u);
}

struct revolution_case {
    unsigned int zone;
    int two_mhz;
    CLOCK every;
};

void PrintTo(const revolution_case &c, std::ostream *os)
{
    *os << "zone " << c.zone << (c.two_mhz ? " at 2 MHz" : " at 1 MHz") << " every " << c.every;
}

class Revolution : public Rotation, public ::testing::WithParamInterface<revolution_case> {};

// However often the controller looks, one revolution (200 ms) passes the
// track's length under the head.
TEST_P(Revolution, OneRevolutionMovesTheHeadByTheTracksLength)
{
    const revolution_case &c = GetParam();
    const CLOCK start = 0xFFFF0000;  // the drive clock wraps on the way
    spin(c.zone, start, 0x55, c.two_mhz);
    const uint32_t size = uint32_t(d()->gcr_track_size);
    ASSERT_EQ(size, gcr_zone_sizes[c.zone]);
    const CLOCK total = c.two_mhz ? 400000 : 200000;
    uint32_t moved = 0;
    uint32_t previous = 0;
    for (CLOCK elapsed = 0; elapsed < total;) {
        elapsed += std::min(c.every, total - elapsed);
        at(start + elapsed);
        const auto offset = uint32_t(d()->gcr_head_offset);
        moved += (offset + size - previous) % size;
        previous = offset;
    }
    EXPECT_EQ(moved, size);
}

INSTANTIATE_TEST_SUITE_P(ZonesAndPollRates, Revolution, ::testing::ValuesIn([] {
                             std::vector<revolution_case> cases;
                             for (unsigned int zone = 0; zone < 4; zone++) {
                                 for (int two_mhz = 0; two_mhz < 2; two_mhz++) {
                                     for (CLOCK every : {1u, 3u, 26u, 4095u}) {
                                         cases.push_back({zone, two_mhz, every});
                                     }
                                 }
                             }
                             return cases;
                         }()));

TEST_F(Rotation, ALongPauseLatchesOnlyTheByteTheHeadReached)
{
    spin(3, 5000);
    for (int i = 0; i < d()->gcr_track_size; i++) {
        d()->gcr_track_data[i] = static_cast<uint8_t>(0x40 | (i & 0x3F));
    }
    at(5000 + 1000000);
    // 307,692 bits less what the table steps truncate: 38,461 bytes.
    EXPECT_EQ(d()->gcr_head_offset, 38461 % 7692);
    EXPECT_EQ(d()->gcr_read_byte, d()->gcr_track_data[38461 % 7692]);
    EXPECT_EQ(d()->byte_ready_level, 1);
    EXPECT_EQ(d()->byte_ready_edge, 1);
    EXPECT_EQ(d()->gcr_dirty_track, 0);
}

TEST_F(Rotation, ASwitchOfModeTakesOneByteInTheOldMode)
{
    // 56 cycles in zone 3 are 17 bits.
    spin(3, 0);
    for (int i = 0; i < 8; i++) {
        d()->gcr_track_data[i] = static_cast<uint8_t>(0x10 + i);
    }
    d()->gcr_write_value = 0xAA;
    rotation_change_mode(0);
    d()->read_write_mode = 0;
    at(56);
    EXPECT_EQ(d()->gcr_read_byte, 0x11) << "one more byte read for the switch";
    EXPECT_EQ(d()->gcr_track_data[1], 0xAA) << "then one byte written";
    EXPECT_EQ(d()->gcr_track_data[2], 0x12);
    EXPECT_EQ(d()->gcr_head_offset, 2);
    EXPECT_EQ(d()->gcr_dirty_track, 1);
    rotation_copy c = saved();
    EXPECT_EQ(c.bit_count, 1u);
    EXPECT_EQ(c.read_mode, 0u);
    EXPECT_EQ(c.mode_change_pending, 0u);

    // Back to reading: one more byte written, then the head reads.
    rotation_change_mode(0);
    d()->read_write_mode = 1;
    at(56 + 53);  // 1 + 16 bits
    EXPECT_EQ(d()->gcr_track_data[2], 0xAA);
    EXPECT_EQ(d()->gcr_track_data[3], 0x13);
    EXPECT_EQ(d()->gcr_head_offset, 4);
    EXPECT_EQ(d()->gcr_read_byte, 0x14);
    EXPECT_EQ(saved().read_mode, 1u);
}

TEST_F(Rotation, WritingFillsEveryPassedByteAlsoOverAWholeRevolution)
{
    spin(0, 100, 0x55);
    rotation_change_mode(0);
    d()->read_write_mode = 0;
    d()->gcr_write_value = 0x77;
    at(100 + 64);  // 16 bits: the switch byte and one written byte
    EXPECT_EQ(d()->gcr_track_data[0], 0x55) << "read for the switch";
    EXPECT_EQ(d()->gcr_track_data[1], 0x77);
    EXPECT_EQ(d()->gcr_track_data[2], 0x55);
    at(100 + 64 + 10000000);  // fifty revolutions at once
    const uint8_t *t = d()->gcr_track_data;
    EXPECT_TRUE(std::all_of(t, t + 6250, [](uint8_t b) { return b == 0x77; }));
    EXPECT_EQ(d()->gcr_head_offset, int((2 + 10000000 / 32) % 6250));
}

TEST_F(Rotation, TenOneBitsAcrossAByteBoundaryAreASync)
{
    struct row {
        uint8_t previous, current, next;
        CLOCK cycles;  // zone 3 from reset: 7 cycles leave 2 bits, 10 leave 3
        int result;
    };
    const row rows[] = {
        {0x1F, 0xF8, 0x55, 0, 0x00},   // 5 + 5 across the boundary
        {0x0F, 0xF8, 0x55, 0, 0x80},   // 4 + 5
        {0xFF, 0xFF, 0xFF, 0, 0x00},   // inside a SYNC mark
        {0x55, 0x7F, 0xE0, 10, 0x00},  // 7 + the 3 bits of the next byte that arrived
        {0x55, 0x7F, 0xE0, 7, 0x80},   // 7 + 2
        {0x55, 0x7F, 0xFF, 0, 0x80},   // the next byte has not begun
        {0x01, 0xFF, 0xC0, 10, 0x00},  // 1 + 8, and 2 of the next
        {0x00, 0xFF, 0x00, 10, 0x80},  // 8 alone
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(r.previous) << " " << int(r.current)
                                        << " " << int(r.next) << std::dec << " after " << r.cycles);
        spin(3, 0);
        d()->gcr_head_offset = 100;
        d()->gcr_track_data[99] = r.previous;
        d()->gcr_track_data[100] = r.current;
        d()->gcr_track_data[101] = r.next;
        if (r.cycles != 0) {
            at(r.cycles);
            ASSERT_EQ(d()->gcr_head_offset, 100);
        }
        EXPECT_EQ(rotation_sync_test(d()), r.result);
    }
    // Round the track's end: the byte before byte 0 is the last one.
    spin(3, 0);
    d()->gcr_track_data[7691] = 0x1F;
    d()->gcr_track_data[0] = 0xF8;
    EXPECT_EQ(rotation_sync_test(d()), 0);
}

TEST_F(Rotation, ASyncTrackNeverRaisesByteReady)
{
    spin(2, 0, 0xFF);
    for (CLOCK clock = 3; clock < 200000; clock += 3) {
        at(clock);
    }
    EXPECT_EQ(d()->byte_ready_level, 0);
    EXPECT_EQ(d()->gcr_read_byte, 0xFF);
    // Writing is never in a SYNC.
    EXPECT_EQ(rotation_sync_test(d()), 0);
    rotation_change_mode(0);
    d()->read_write_mode = 0;
    at(200000 + 100);
    EXPECT_EQ(rotation_sync_test(d()), 0x80);
    EXPECT_EQ(d()->byte_ready_level, 1);

    // While a new disk settles no SYNC shows.
    spin(2, 0, 0xFF);
    d()->attach_clock = 1;
    EXPECT_EQ(rotation_sync_test(d()), 0x80);
}

TEST_F(Rotation, TheHeadKeepsItsAngleAndItsLimits)
{
    struct row {
        int type, from, offset, to;
        int half_track, new_offset, size;
    };
    const row rows[] = {
        {DRIVE_TYPE_1541, 36, 3571, 50, 50, 3333, 6666},
        {DRIVE_TYPE_1541, 36, 3571, 37, 37, 3571, 7142},  // half tracks share their track
        {DRIVE_TYPE_1541, 36, 100, 90, 84, 87, 6250},
        {DRIVE_TYPE_1541, 36, 100, 0, 2, 107, 7692},
        {DRIVE_TYPE_2031, 36, 0, 100, 84, 0, 6250},
        {DRIVE_TYPE_1571, 36, 100, 150, 140, 0, 0},  // track 70: no single-sided layout
        {DRIVE_TYPE_1581, 36, 100, 154, 154, 0, 0},  // beyond the store's 70 tracks
        {DRIVE_TYPE_1581, 154, 0, 36, 36, 0, 7142},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << ": " << r.from << " to " << r.to);
        d()->type = r.type;
        drive_move_head(r.from, d());
        d()->gcr_head_offset = r.offset;
        drive_move_head(r.to, d());
        EXPECT_EQ(d()->current_half_track, r.half_track);
        EXPECT_EQ(d()->gcr_head_offset, r.new_offset);
        EXPECT_EQ(d()->gcr_track_size, r.size);
        if (r.half_track / 2 <= GCR_MAX_TRACKS) {
            EXPECT_EQ(d()->gcr_track_data, d()->gcr->track_data[r.half_track / 2 - 1]);
        }
    }
    d()->gcr->track_size[17] = 7000;
    drive_move_head(36, d());
    d()->gcr->track_size[17] = 7100;
    drive_refresh_track_size(d());
    EXPECT_EQ(d()->gcr_track_size, 7100);
}

TEST_F(Rotation, A1571StepsOverHalfTrack71AndTurnsOnAnEmptySide)
{
    d()->type = DRIVE_TYPE_1571;
    drive_move_head(70, d());
    drive_step_head(1, d());
    EXPECT_EQ(d()->current_half_track, 70);
    drive_step_head(2, d());
    EXPECT_EQ(d()->current_half_track, 72);
    drive_step_head(-1, d());
    EXPECT_EQ(d()->current_half_track, 72);
    drive_step_head(-2, d());
    EXPECT_EQ(d()->current_half_track, 70);

    // Side 1 of track 18 without a disk: the single-sided layout leaves it
    // without bytes.
    rotation_reset(d());
    drive_move_head(2 * 53, d());
    ASSERT_EQ(d()->gcr_track_size, 0);
    d()->byte_ready_level = 0;
    d()->gcr_read_byte = 0x33;
    for (CLOCK clock = 3; clock < 100000; clock += 3) {
        at(clock);
    }
    EXPECT_EQ(d()->byte_ready_level, 0);
    EXPECT_EQ(d()->gcr_read_byte, 0);
    EXPECT_EQ(rotation_sync_test(d()), 0x80);
    rotation_change_mode(0);
    d()->read_write_mode = 0;
    at(200000);
    EXPECT_EQ(d()->gcr_dirty_track, 0) << "writes are dropped";
    EXPECT_EQ(d()->byte_ready_level, 0);
}

TEST_F(Rotation, ADiskChangeShowsTheSensorSequenceAndNoDataUntilSettled)
{
    // Detached at 50,000, attached again at 100,000; the times of the
    // queries only grow, as the sensor forgets a passed phase.
    d()->detach_clock = 50000;
    d()->attach_clock = 100000;
    d()->attach_detach_clock = 100000;
    d()->gcr_image_loaded = 1;
    d()->read_only = 1;
    struct row {
        CLOCK clock;
        int sense;
    };
    const row rows[] = {
        {50000 + 599999, 0x00},    // covered while the old disk goes out
        {50000 + 600000, 0x10},    // open between the disks
        {100000 + 1199999, 0x10},  //
        {100000 + 1200000, 0x00},  // covered while the new one comes in
        {100000 + 1799999, 0x00},  //
        {100000 + 1800000, 0x00},  // the disk's own notch: read-only
    };
    for (const row &r : rows) {
        drive_clocks[0] = r.clock;
        EXPECT_EQ(drive_write_protect_sense(d()), r.sense) << r.clock;
    }
    EXPECT_EQ(d()->detach_clock, 0u);
    EXPECT_EQ(d()->attach_detach_clock, 0u);
    EXPECT_EQ(d()->attach_clock, 0u);
    d()->read_only = 0;
    EXPECT_EQ(drive_write_protect_sense(d()), 0x10);
    d()->gcr_image_loaded = 0;
    d()->read_only = 1;
    EXPECT_EQ(drive_write_protect_sense(d()), 0x10) << "no disk";

    // The data port reads 0 until the new disk has settled.
    spin(3, 0, 0x5A);
    d()->byte_ready_active = DRIVE_BYTE_READY_ACTIVE;
    d()->attach_clock = 1000;
    for (CLOCK clock : {CLOCK(1000 + 1799999), CLOCK(1000 + 1800000)}) {
        drive_clocks[0] = clock;
        d()->gcr_read_byte = 0x5A;
        rotation_update_read_byte(d());
        EXPECT_EQ(d()->gcr_read_byte, clock < 1000 + 1800000 ? 0 : 0x5A) << clock;
    }
    EXPECT_EQ(d()->attach_clock, 0u);
    drive_clocks[0] += 100;
    rotation_update_read_byte(d());
    EXPECT_NE(d()->gcr_head_offset, 0) << "the disk turns again";
}

TEST_F(Rotation, SaveAndRestoreCarryTheCountersAndTheZone)
{
    spin(2, 300);
    at(300 + 100);
    const rotation_copy before = saved();
    EXPECT_EQ(before.zone_index, 2 * 4096);
    const int offset = d()->gcr_head_offset;

    spin(0, 0);
    int index[DRIVE_NUM] = {2 * 4096, 0, 0, 0};
    const uint32_t copy[5] = {before.bit_count, before.bit_fraction, 0, 1, before.last_clock};
    std::memcpy(d()->rotation_copy, copy, sizeof copy);
    rotation_restore(index);
    drive_move_head(2 * zone_track[2], d());
    d()->gcr_head_offset = offset;
    at(300 + 100 + 1000);
    // As if it had never stopped: compare with an uninterrupted run.
    const int restored = d()->gcr_head_offset;
    spin(2, 300);
    at(400);
    at(1400);
    EXPECT_EQ(restored, d()->gcr_head_offset);

    // The clock pulled back by the clock guard.
    spin(3, 10000);
    rotation_shift_clock(9000, 0);
    drive_clocks[0] = 1000;
    at(1100);
    EXPECT_EQ(d()->gcr_head_offset, 3);
}

}  // namespace
