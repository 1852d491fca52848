// The WD1770 as the 1581's and the 1571's DOS drive it: sector reads and
// writes against a D81 image, the head, the status register's timers and
// layouts, read address, write track, and which images it takes.
#include "drive/iec/wd1770.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "drive/drive_fixture.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "support/d81_drive_fixture.h"

namespace {

// Drives the WD1770 through its four registers, 0 for command and status, 1 for track, 2 for
// sector and 3 for data, and compares the results with the image file on disk. A test usually
// inserts an image, loads registers 1 and 2, issues a command and then moves the data through
// register 3 while the data request bit is up. Emulated time passes when a test advances the
// drive's clock, so busy and spin-up can be checked to the cycle. Registers count tracks from 0
// and sectors of 512 bytes from 1, while a D81 image counts tracks from 1 and blocks of 256 bytes
// from 0.
enum : uint8_t {
    BUSY = 0x01,
    DRQ = 0x02,
    NOT_TRACK_0 = 0x04,
    RECORD_NOT_FOUND = 0x10,
    SPINUP = 0x20,
    WRITE_PROTECT = 0x40,
    MOTOR = 0x80,
};

class Wd1770 : public D81Drive {
protected:
    void SetUp() override
    {
        D81Drive::SetUp();
        file_ = d81_file();
    }
    static uint8_t reg(int r, int index = UNIT_1581)
    {
        return read(static_cast<uint16_t>(base(index) + r), index);
    }
    static void set(int r, uint8_t value, int index = UNIT_1581)
    {
        store(static_cast<uint16_t>(base(index) + r), value, index);
    }
    static uint16_t base(int index) { return index == UNIT_1571 ? WD_1571 : WD_1581; }
    // A command, 100 cycles apart from the one before so that it is idle.
    static void command(uint8_t c, int index = UNIT_1581)
    {
        // Busy shows through cycle 99 after a command and is gone at 100, so this is the shortest
        // gap that finds the controller idle. Callers that must interrupt a running command write
        // register 0 themselves.
        advance(100, index);
        set(0, c, index);
    }
    // The target goes into the data register before the seek command, which takes it from there.
    // Afterwards the track register holds the target too, which the step cases rely on as their
    // starting point.
    static void seek(int track, int index = UNIT_1581)
    {
        set(3, static_cast<uint8_t>(track), index);
        command(0x10, index);
    }
    // Reads the data register while the data request bit is up.
    static std::vector<uint8_t> drain(int index = UNIT_1581)
    {
        std::vector<uint8_t> bytes;
        // Each read of register 3 takes one byte, and the last one drops the data request. The
        // size limit ends the loop if the bit never falls; the result is then one byte longer than
        // the buffer and fails the comparison instead of hanging the test.
        while ((reg(0, index) & DRQ) && bytes.size() <= WD1770_BUFFER_SIZE) {
            bytes.push_back(reg(3, index));
        }
        return bytes;
    }
    // Reads the file afresh on each call, so a caller sees what has reached the disk by then. One
    // logical sector needs two entries, its low block first.
    std::vector<uint8_t> image_bytes(std::vector<std::pair<int, int>> sectors)
    {
        const std::vector<uint8_t> file = read_bytes(file_);
        std::vector<uint8_t> bytes;
        for (auto [t, s] : sectors) {
            const std::vector<uint8_t> sector = d81_sector(file, t, s);
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
        return bytes;
    }
    std::string file_;
};

// The image track is the track register plus 1, and the first block is 20 * side + 2 * (sector -
// 1). Side 1, track 5, sector 10 thus gives track 6, blocks 20 + 18 = 38 and 39.
struct read_case {
    const char *name;
    int side;
    uint8_t track;
    uint8_t sector;
    uint8_t command;
    std::vector<std::pair<int, int>> image_sectors;  // image track, sector in order
    const char *log;                                 // expected in the log, or NULL
};

class Wd1770Read : public Wd1770, public ::testing::WithParamInterface<read_case> {};

TEST_P(Wd1770Read, ReadSectorDeliversTheImageSectorsOfTheLogicalSector)
{
    const read_case &c = GetParam();
    ASSERT_NE(insert(file_, UNIT_1581), nullptr) << log_text();
    wd1770_set_side(ctx(UNIT_1581), c.side);
    set(1, c.track);
    set(2, c.sector);
    // No seek comes before this: the track register alone picks the image track, wherever the head
    // stands.
    command(c.command);
    const std::vector<uint8_t> got = drain();
    EXPECT_EQ(got, image_bytes(c.image_sectors));
    // Lets the 99 busy cycles that follow a read command run out, so that a bit still up would
    // mean bytes left over.
    advance(100);
    EXPECT_EQ(reg(0) & (DRQ | BUSY), 0) << "all bytes taken";
    if (c.log != nullptr) {
        EXPECT_NE(log_text().find(c.log), std::string::npos) << log_text();
    }
}

// Bit 4 of the command asks for multiple sectors, which run on to sector 10 and stop there: from 9
// that is sectors 9 and 10, four blocks, and from 11 nothing at all. Bit 3, set in $88 and $98,
// makes no difference to the data.
INSTANTIATE_TEST_SUITE_P(
    Sectors, Wd1770Read,
    ::testing::Values(
        read_case{"OneSector", 0, 0, 1, 0x80, {{1, 0}, {1, 1}}, nullptr},
        read_case{"LastSectorOfTrack79", 0, 79, 10, 0x88, {{80, 18}, {80, 19}}, nullptr},
        read_case{"MultipleFrom9", 0, 2, 9, 0x90, {{3, 16}, {3, 17}, {3, 18}, {3, 19}}, nullptr},
        read_case{"MultipleFrom11IsNothing", 0, 2, 11, 0x90, {}, nullptr},
        read_case{"Side1", 1, 39, 1, 0x80, {{40, 20}, {40, 21}}, nullptr},
        read_case{"Side1Multiple", 1, 5, 10, 0x98, {{6, 38}, {6, 39}}, nullptr},
        read_case{"Track90IsOutsideTheImage",
                  0,
                  90,
                  1,
                  0x80,
                  {},
                  "Cannot read T:91 S:0 from disk image."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Wd1770, WithoutAnImageAReadDeliversNothing)
{
    set(1, 3);
    set(2, 1);
    // A multiple read, so the absent image must stop the whole run of sectors and not just the
    // first.
    command(0x90);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(reg(0) & DRQ, 0);
}

TEST_F(Wd1770, TypeOneCommandsMoveTheHeadWithinTracks0To79)
{
    struct step_case {
        const char *name;
        int from;
        uint8_t command;
        int head;  // afterwards
        uint8_t track_register;
    };
    // Bit 4 of a step command lets the track register follow the head. With $50 from 10 both end
    // on 11; with $40 the head goes to 11 and the register stays on 10. At either end the head
    // stays where it is.
    const step_case cases[] = {
        {"StepInFrom79", 79, 0x40, 79, 79},
        {"StepInWithUpdate", 10, 0x50, 11, 11},
        {"StepInWithoutUpdate", 10, 0x40, 11, 10},
        {"StepOutFrom0", 0, 0x70, 0, 0},
        {"StepOut", 5, 0x70, 4, 4},
        {"StepKeepsTheHead", 7, 0x30, 7, 7},
        {"Restore", 33, 0x00, 0, 0},
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.name);
        seek(c.from);
        ASSERT_EQ(reg(1), c.from);
        command(c.command);
        // Half tracks count two for each track and start at 2, so head 0 is half track 2 and head
        // 79 is 160.
        EXPECT_EQ(unit(UNIT_1581)->current_half_track, 2 * c.head + 2);
        EXPECT_EQ(reg(1), c.track_register);
        EXPECT_EQ((reg(0) & NOT_TRACK_0) != 0, c.head != 0);
    }
}

TEST_F(Wd1770, OnA1571TheHeadMovesWithItsGcrTrackWritingAChangedOneBackFirst)
{
    const std::string file = dir_.file("disk.d64");
    write_bytes(file, patterned_d64());
    ASSERT_NE(attach(file, UNIT_1571), nullptr);
    drive_state *drive = unit(UNIT_1571);
    // Half track 36 is track 18, the one whose block is changed below.
    drive_move_head(36, drive);
    // A changed block of track 18 waits in the GCR track.
    const std::vector<uint8_t> block(256, 0x5C);
    ASSERT_EQ(gcr_store_sector(drive->gcr_track_data,
                               static_cast<unsigned int>(drive->gcr_track_size), block.data(), 18,
                               3),
              0);
    // Set by hand because gcr_store_sector is given only the buffer and its size, not the drive.
    // The seek has to write the track back before the head leaves it, or the change is lost.
    drive->gcr_dirty_track = 1;
    seek(5, UNIT_1571);
    EXPECT_EQ(drive->current_half_track, 12);
    EXPECT_EQ(drive->gcr_dirty_track, 0);
    EXPECT_EQ(drive->gcr_track_data, drive->gcr->track_data[5]) << "track 6 is under the head";
    // Track 200 would be half track 402, far beyond the end of the disk.
    seek(200, UNIT_1571);
    EXPECT_EQ(drive->current_half_track, 140) << "the head stops at the last half track";
    detach(images_.back().get());
    const std::vector<uint8_t> d64 = read_bytes(file);
    const std::vector<uint8_t> original = patterned_d64();
    // Tracks 1 to 17 hold 21 sectors each, 357 in all, so track 18 sector 3 is block 360 and
    // starts at byte 92160.
    const size_t at = (357 + 3) * 256;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), d64.begin() + static_cast<long>(at)));
    // Nothing else changed: in particular track 6 kept its blocks.
    std::vector<uint8_t> expected = original;
    // Patches the one changed block into the original, so that comparing whole files also catches
    // a stray write elsewhere.
    std::copy(block.begin(), block.end(), expected.begin() + static_cast<long>(at));
    EXPECT_EQ(d64, expected);
}

TEST_F(Wd1770, StatusLooksBusyFor99CyclesAndSpunUpAfter50)
{
    struct timing_case {
        uint8_t command;
        CLOCK after;
        uint8_t mask;
        uint8_t status;
    };
    const timing_case cases[] = {
        {0x00, 99, BUSY | MOTOR | SPINUP, BUSY},
        {0x00, 100, BUSY | MOTOR | SPINUP, 0},
        {0x08, 50, BUSY | MOTOR | SPINUP, BUSY | MOTOR},
        {0x08, 51, BUSY | MOTOR | SPINUP, BUSY | MOTOR | SPINUP},
        // A command with the motor flag while it runs keeps it spun up.
        {0x18, 1, BUSY | MOTOR | SPINUP, BUSY | MOTOR | SPINUP},
        {0x80, 99, BUSY | MOTOR, BUSY},
        {0x80, 100, BUSY | MOTOR, 0},
    };
    // The cases share one controller and their order counts: the $18 case finds the motor still
    // running from the $08 cases before it, and is therefore spun up after a single cycle. For $80
    // the spin-up bit is left out of the mask, since bit 5 has another meaning after a read.
    for (const timing_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "command $" << std::hex << int(c.command) << " after "
                                        << std::dec << c.after);
        command(c.command);
        advance(c.after);
        EXPECT_EQ(reg(0) & c.mask, c.status);
    }
}

TEST_F(Wd1770, APullBackKeepsTheBusyAndSpinUpTiming)
{
    command(0x08);
    const CLOCK amount = 90000;
    *ctx(UNIT_1581)->clock -= amount;
    // The clock is set back first and the controller is then told by how much, so that its stored
    // times move along with it. The pointer argument carries the drive's index as a number and not
    // an address.
    wd1770_clock_overflow(amount, reinterpret_cast<void *>(intptr_t{UNIT_1581}));
    advance(51);
    EXPECT_EQ(reg(0) & (BUSY | SPINUP), BUSY | SPINUP);
    // 51 + 49 makes 100 cycles since the command, the first count at which busy is down. Time
    // stamps left unadjusted would put this moment 90000 cycles off.
    advance(49);
    EXPECT_EQ(reg(0) & BUSY, 0);
}

TEST_F(Wd1770, TheIndexBitIsUpOnceInElevenFramesOnA1581)
{
    // After a type one command bit 1 of the status is the index pulse and not the data request,
    // which is why DRQ serves as the mask below.
    command(0x00);
    int up = 0;
    // 22 frames are two full turns of eleven, so the count is 2 whatever frame the index counter
    // starts from.
    for (int frame = 0; frame < 22; frame++) {
        iec_family_on_vsync();
        up += (reg(0) & DRQ) ? 1 : 0;
    }
    EXPECT_EQ(up, 2);
}

TEST_F(Wd1770, ReadAddressGivesTheHeadsTrackOnA1581AndRecordNotFoundOnA1571)
{
    seek(44);
    command(0xC0);
    const std::vector<uint8_t> id = drain();
    // Stops here if the ID is short, since the next check takes an iterator four bytes in. The
    // four are track, side, sector and size code, where 2 stands for 512 bytes; the last two, the
    // checksum, are not compared.
    ASSERT_EQ(id.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 4),
              (std::vector<uint8_t>{44, 0, 1, 2}));

    seek(12, UNIT_1571);
    command(0xC8, UNIT_1571);
    EXPECT_EQ(reg(0, UNIT_1571) & (RECORD_NOT_FOUND | DRQ | MOTOR), RECORD_NOT_FOUND);
}

TEST_F(Wd1770, AResetKeepsTheImageAndTheSide)
{
    ASSERT_NE(insert(file_, UNIT_1581), nullptr);
    wd1770_set_side(ctx(UNIT_1581), 1);
    set(1, 39);
    // Clears the track register but leaves the head where it was, so the bit for "not on track 0"
    // stays up although register 1 reads 0.
    wd1770_reset(ctx(UNIT_1581));
    EXPECT_EQ(reg(1), 0);
    EXPECT_EQ(reg(0) & (NOT_TRACK_0 | BUSY), NOT_TRACK_0) << "head on track 20, idle";
    set(1, 39);
    set(2, 1);
    command(0x80);
    // Blocks 20 and 21 prove both halves of the test's name: a lost image would deliver nothing,
    // and a side gone back to 0 would deliver blocks 0 and 1.
    EXPECT_EQ(drain(), image_bytes({{40, 20}, {40, 21}}));
}

// Writes.

TEST_F(Wd1770, AWriteSectorReachesTheImageOnlyWithItsLastByte)
{
    ASSERT_NE(insert(file_, UNIT_1581), nullptr);
    const std::vector<uint8_t> before = read_bytes(file_);
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        wd1770_set_side(ctx(UNIT_1581), side);
        set(1, 4);
        set(2, 3);
        command(0xA0);
        ASSERT_EQ(reg(0) & DRQ, DRQ);
        // Taken anew for each side, because by the second round side 0 has already changed the
        // file.
        const std::vector<uint8_t> so_far = read_bytes(file_);
        for (int i = 0; i < 511; i++) {
            set(3, static_cast<uint8_t>(i ^ 0x5A ^ side));
        }
        EXPECT_EQ(read_bytes(file_), so_far) << "nothing written before the last byte";
        set(3, 0xEE);
        EXPECT_EQ(reg(0) & DRQ, 0);
    }
    const std::vector<uint8_t> after = read_bytes(file_);
    for (int side = 0; side < 2; side++) {
        // Sector 3 starts at block 2 * (3 - 1) = 4, and side 1 adds 20, which gives 24.
        const int first = side ? 24 : 4;
        const std::vector<uint8_t> low = d81_sector(after, 5, first);
        const std::vector<uint8_t> high = d81_sector(after, 5, first + 1);
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(low[i], static_cast<uint8_t>(i ^ 0x5A ^ side)) << i;
            ASSERT_EQ(high[i], i == 255 ? 0xEE : static_cast<uint8_t>((i + 256) ^ 0x5A ^ side))
                << i;
        }
    }
    // Nothing else changed.
    std::vector<uint8_t> expected = after;
    // Puts the old contents of the four written blocks back into the new image; whatever then
    // still differs was written by mistake. Track 5 block 4 is block 4 * 40 + 4 = 164 of the file.
    for (int s : {4, 5, 24, 25}) {
        const auto at = static_cast<long>((5 - 1) * D81_SECTORS + s) * 256;
        std::copy(before.begin() + at, before.begin() + at + 256, expected.begin() + at);
    }
    EXPECT_EQ(expected, before);
}

TEST_F(Wd1770, AWriteToAReadOnlyImageIsLoggedAndCompletes)
{
    ASSERT_NE(insert(file_, UNIT_1581, true), nullptr);
    const std::vector<uint8_t> before = read_bytes(file_);
    set(1, 0);
    set(2, 2);
    command(0xA0);
    // Write protection does not refuse the command: the controller still asks for all 512 bytes,
    // and the failure shows only in this bit and in the log.
    EXPECT_EQ(reg(0) & (WRITE_PROTECT | DRQ), WRITE_PROTECT | DRQ);
    for (int i = 0; i < 512; i++) {
        set(3, 0x11);
    }
    EXPECT_EQ(reg(0) & DRQ, 0);
    // Sector 2 is blocks 2 and 3, and each is tried and logged by itself, so the first failure
    // does not stop the second attempt.
    EXPECT_NE(log_text().find("Cannot write T:1 S:2 to disk image."), std::string::npos);
    EXPECT_NE(log_text().find("Cannot write T:1 S:3 to disk image."), std::string::npos);
    EXPECT_EQ(read_bytes(file_), before);
}

TEST_F(Wd1770, AWriteTrackWritesTheSectorsBehindItsDataMarks)
{
    struct track_case {
        const char *name;
        std::vector<int> marks;    // positions of $FB in the track
        std::vector<int> written;  // logical sectors that reach the image
    };
    // Sectors are numbered by the order of their marks, starting from 1. A mark at 6287 has its
    // last data byte at 6799, and one position further on is already too late.
    const track_case cases[] = {
        {"ThreeMarks", {100, 700, 1400}, {1, 2, 3}},
        {"MarkAt6287IsTheLastUsable", {50, 6287}, {1, 2}},
        {"MarkAfter6287EndsTheSearch", {50, 6288}, {1}},
        // Bytes of a sector's data are no mark: the next search starts behind it.
        {"MarkInsideDataIsData", {10, 20}, {1}},
    };
    ASSERT_NE(insert(file_, UNIT_1581), nullptr);
    for (const track_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same image track, so the starting point is what the case before
        // left there.
        const std::vector<uint8_t> before = read_bytes(file_);
        std::vector<uint8_t> track(WD1770_BUFFER_SIZE, 0x4E);
        for (int m : c.marks) {
            track[size_t(m)] = 0xFB;
            for (int i = 1; i <= 512 && m + i < WD1770_BUFFER_SIZE; i++) {
                // Data bytes are the low byte of their own position, so a sector copied from the
                // wrong place shows up. Only filler is replaced, which keeps the bytes laid down
                // for an earlier mark that overlaps. Position 251 becomes $FB this way, a false
                // mark inside the data of the first sector.
                if (track[size_t(m + i)] == 0x4E) {
                    track[size_t(m + i)] = static_cast<uint8_t>(m + i);
                }
            }
        }
        set(1, 9);
        command(0xF0);
        for (uint8_t b : track) {
            set(3, b);
        }
        EXPECT_EQ(reg(0) & DRQ, 0);
        std::vector<uint8_t> expected = before;
        int pos = 0;
        for (int s : c.written) {
            // Has no limit of its own: a case must not list more written sectors than its track
            // has usable marks.
            while (track[size_t(pos)] != 0xFB) {
                pos++;
            }
            const auto at = static_cast<long>(9 * D81_SECTORS + 2 * s - 2) * 256;
            std::copy(track.begin() + pos + 1, track.begin() + pos + 513, expected.begin() + at);
            // Steps over the mark and its 512 data bytes. With marks at 10 and 20 the search goes
            // on at 523, and the mark at 20 is never seen.
            pos += 513;
        }
        EXPECT_EQ(read_bytes(file_), expected);
    }
}

TEST_F(Wd1770, AnAbandonedWriteLeavesTheDiskAloneThroughLaterSeeks)
{
    ASSERT_NE(insert(file_, UNIT_1581), nullptr);
    const std::vector<uint8_t> before = read_bytes(file_);
    set(1, 0);
    set(2, 1);
    command(0xA0);
    set(3, 0x00);
    // Each seek stores its target in the data register, so 600 of them exceed the 511 bytes the
    // sector still lacks. If those stores still counted towards the abandoned write, the sector
    // would be completed and reach the image.
    for (int i = 0; i < 600; i++) {
        seek(i % 80);
    }
    EXPECT_EQ(read_bytes(file_), before);
    // A write started afresh still arrives.
    set(1, 0);
    set(2, 1);
    command(0xA0);
    for (int i = 0; i < 512; i++) {
        set(3, 0x77);
    }
    EXPECT_EQ(d81_sector(read_bytes(file_), 1, 0), std::vector<uint8_t>(256, 0x77));
}

TEST_F(Wd1770, ForceInterruptEndsATransfer)
{
    ASSERT_NE(insert(file_, UNIT_1581), nullptr);
    const std::vector<uint8_t> before = read_bytes(file_);
    set(2, 1);
    // The interrupt that follows is stored directly and not through command(), whose 100 cycles
    // would let the busy time run out first.
    command(0xA0);
    set(0, 0xD0);
    for (int i = 0; i < 512; i++) {
        set(3, 0x33);
    }
    EXPECT_EQ(read_bytes(file_), before);
    set(2, 1);
    command(0x80);
    // Takes one byte so that the transfer is under way; after the interrupt further reads must not
    // move on to the next one.
    const uint8_t first = reg(3);
    set(0, 0xD0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(reg(3), first) << "the data register keeps its byte";
    }
}

// Images.

TEST_F(Wd1770, TakesOnlyD81ImagesForUnits8To11WhateverTheModel)
{
    const std::string d64 = dir_.file("disk.d64");
    write_bytes(d64, patterned_d64());
    disk_image image;
    disk_image_side_new(&image);
    disk_image_set_file_name(&image, d64.c_str());
    ASSERT_EQ(disk_image_attach_open(&image), 0);
    // The image is opened by hand here so that the controller's own refusal is seen. As the attach
    // was refused, the detach has nothing to release and fails as well.
    EXPECT_EQ(wd1770_attach_image(&image, 8), -1);
    EXPECT_EQ(wd1770_detach_image(&image, 8), -1);
    EXPECT_EQ(wd1770_disk_change(ctx(UNIT_1581)), 1) << "still no disk";
    EXPECT_EQ(log_text().find("D81 disk image"), std::string::npos);
    disk_image_detach_close(&image);

    // The 1571's controller takes the D81 too: the format of the image decides, not the drive
    // model.
    disk_image *d81 = insert(file_, UNIT_1571);
    ASSERT_NE(d81, nullptr);
    EXPECT_NE(log_text().find("Unit 9: D81 disk image attached"), std::string::npos) << log_text();
    EXPECT_EQ(wd1770_attach_image(d81, 7), -1);
    EXPECT_EQ(wd1770_attach_image(d81, 12), -1);
    set(1, 0, UNIT_1571);
    set(2, 1, UNIT_1571);
    command(0x80, UNIT_1571);
    EXPECT_EQ(drain(UNIT_1571), image_bytes({{1, 0}, {1, 1}}));
}

TEST_F(Wd1770, TheDiskChangeWindowIs1800000CyclesFromTheAttach)
{
    EXPECT_EQ(wd1770_disk_change(ctx(UNIT_1581)), 1);
    disk_image *d81 = insert(file_, UNIT_1581);
    ASSERT_NE(d81, nullptr);
    // The change signal reads 1 both without a disk and during the window after an attach. One
    // cycle short of the window it is still up, and the next cycle clears it; an eject raises it
    // again at once.
    advance(WD1770_DISK_CHANGE_CYCLES - 1);
    EXPECT_EQ(wd1770_disk_change(ctx(UNIT_1581)), 1);
    advance(1);
    EXPECT_EQ(wd1770_disk_change(ctx(UNIT_1581)), 0);
    eject(d81);
    EXPECT_EQ(wd1770_disk_change(ctx(UNIT_1581)), 1);
}

}  // namespace
