/*
 * Checks how a disk image is bound to a drive unit, turned into GCR tracks and written back. A
 * test usually builds a file, opens it in a numbered slot and attaches it to unit 8, which fills
 * the unit's track store. It then changes the track under the head, sets gcr_dirty_track and
 * triggers a write-back directly, by a detach or by a flush. Sectors are compared through the
 * image, or in the file once the slot is closed. The head has to be moved before the track data is
 * touched, because the unit's track pointer and size follow the head.
 */
#include "drive/driveimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "drive/drive_fixture.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/diskimage/fsimage_gcr.h"

namespace {

using bytes = std::vector<uint8_t>;

// The 256 bytes of block b of patterned_d64.
bytes block_of(const bytes &d64, int b)
{
    return bytes(d64.begin() + b * 256, d64.begin() + (b + 1) * 256);
}

// Sums the sectors of the earlier tracks. Track 35, sector 16 is 682, the last block of a 35-track
// D64, so track 36 starts at block 683.
int block_number(unsigned int track, unsigned int sector)
{
    int b = 0;
    for (unsigned int t = 1; t < track; t++) {
        b += int(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t));
    }
    return b + int(sector);
}

// Writes 256 new bytes into the sector of the unit's current track, as a
// drive writing it would, and marks the track dirty.
void drive_writes(drive_state *d, unsigned int track, unsigned int sector, const bytes &data)
{
    // Goes first, since gcr_track_data and gcr_track_size below describe the track under the head.
    // Heads move in half tracks, so track 18 is position 36.
    drive_move_head(int(2 * track), d);
    // A failed assertion leaves only this helper, before the dirty flag is set; the calling test
    // goes on.
    ASSERT_EQ(gcr_store_sector(d->gcr_track_data, unsigned(d->gcr_track_size), data.data(), track,
                               sector),
              0);
    d->gcr_dirty_track = 1;
}

bytes filled(uint8_t value) { return bytes(256, value); }

class DriveImage : public DriveUnits {
protected:
    drive_state *d() { return unit(0); }

    // A D64 file of the test, opened and bound to unit 8.
    disk_image *attach_d64(const bytes &file, const std::string &name = "disk.d64",
                           int write_protected = 0)
    {
        write_bytes(dir.file(name), file);
        disk_image *image = open(0, dir.file(name), write_protected);
        // ASSERT macros need a void function, so a failed open is recorded here and handed on as
        // null for the caller to assert on.
        EXPECT_NE(image, nullptr);
        if (image != nullptr) {
            EXPECT_EQ(driveimage_attach(image, 8), 0);
        }
        return image;
    }
};

TEST_F(DriveImage, AttachConvertsTheImageAndBindsItsStore)
{
    const bytes file = patterned_d64();
    LogCapture log(dir.file("log.txt"));
    // Attaching stamps attach_clock with the unit's clock, so the clock gets a recognisable value
    // beforehand.
    drive_clocks[0] = 1234;
    disk_image *image = attach_d64(file);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(log.text().find(
                  "DriveImage: Unit 8: D64 disk image attached: " + dir.file("disk.d64") + "."),
              std::string::npos);
    EXPECT_EQ(d()->image, image);
    EXPECT_EQ(image->gcr_store, d()->gcr);
    EXPECT_EQ(d()->gcr_image_loaded, 1);
    EXPECT_EQ(d()->disk_id[0], 0x41);
    EXPECT_EQ(d()->disk_id[1], 0x42);
    EXPECT_EQ(d()->attach_clock, 1234u);
    // Nothing was detached before this first attach, so there is no disk swap to time; the second
    // attach below does set it.
    EXPECT_EQ(d()->attach_detach_clock, 0u);
    EXPECT_EQ(d()->ask_extend_disk_image, 1);
    EXPECT_EQ(d()->current_half_track, 36);
    // Half track 36 is track 18, which has index 17 in the store.
    EXPECT_EQ(d()->gcr_track_data, d()->gcr->track_data[17]);
    // Sector s lies at track size x s / sectors.
    EXPECT_EQ(gcr_find_header(18, 7, d()->gcr->track_data[17], 7142), int(7142 * 7 / 19 + 10));
    for (unsigned int t = 1; t <= 35; t++) {
        for (unsigned int s = 0; s < disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t); s++) {
            uint8_t out[256];
            ASSERT_EQ(gcr_fetch_sector(d()->gcr->track_data[t - 1], d()->gcr->track_size[t - 1],
                                       out, t, s),
                      0)
                << t << "/" << s;
            EXPECT_EQ(bytes(out, out + 256), block_of(file, block_number(t, s)));
        }
    }

    // Detach and attach again: the disk swap is timed.
    drive_clocks[0] = 5000;
    EXPECT_EQ(driveimage_detach(image, 8), 0);
    EXPECT_EQ(d()->detach_clock, 5000u);
    EXPECT_EQ(image->gcr_store, nullptr);
    EXPECT_EQ(d()->image, nullptr);
    EXPECT_EQ(d()->gcr_image_loaded, 0);
    // Detaching zeroes the whole store, from the first byte of track index 0 to the last byte of
    // index 69. The end pointer is one past that byte.
    EXPECT_TRUE(std::all_of(&d()->gcr->track_data[0][0], &d()->gcr->track_data[69][7927] + 1,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_NE(log.text().find("DriveImage: Unit 8: D64 disk image detached: "), std::string::npos);
    drive_clocks[0] = 9000;
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    EXPECT_EQ(d()->attach_clock, 9000u);
    EXPECT_EQ(d()->attach_detach_clock, 9000u);
}

TEST_F(DriveImage, TheDriveTypeDecidesWhichImagesItTakesAndTheLayout)
{
    struct row {
        int type;
        unsigned int format;
        int result;
    };
    // Each row pairs a drive type with an image format and gives the expected answer, 0 for
    // accepted and -1 for refused. The last two rows cover a unit without a drive and an unknown
    // format number.
    const row rows[] = {
        {DRIVE_TYPE_1541, DISK_IMAGE_TYPE_D64, 0},   {DRIVE_TYPE_1541, DISK_IMAGE_TYPE_G64, 0},
        {DRIVE_TYPE_1541, DISK_IMAGE_TYPE_D71, -1},  {DRIVE_TYPE_1571, DISK_IMAGE_TYPE_D71, 0},
        {DRIVE_TYPE_1571CR, DISK_IMAGE_TYPE_D64, 0}, {DRIVE_TYPE_1581, DISK_IMAGE_TYPE_D81, 0},
        {DRIVE_TYPE_1581, DISK_IMAGE_TYPE_D64, -1},  {DRIVE_TYPE_8050, DISK_IMAGE_TYPE_D80, 0},
        {DRIVE_TYPE_8250, DISK_IMAGE_TYPE_D82, 0},   {DRIVE_TYPE_1001, DISK_IMAGE_TYPE_D64, -1},
        {DRIVE_TYPE_4040, DISK_IMAGE_TYPE_QDI, 0},   {DRIVE_TYPE_2040, DISK_IMAGE_TYPE_D67, 0},
        {DRIVE_TYPE_NONE, DISK_IMAGE_TYPE_D64, -1},  {DRIVE_TYPE_1541, 4711, -1},
    };
    for (const row &r : rows) {
        // The check reads the type of the unit whose index is passed, so writing the field
        // directly is enough and no image has to be open.
        d()->type = r.type;
        EXPECT_EQ(driveimage_check_type(r.format, 0), r.result) << r.type << " " << r.format;
    }
    d()->type = DRIVE_TYPE_1541;

    // A D81 is the 1581's controller's: this side refuses it.
    write_bytes(dir.file("disk.d81"), bytes(819200, 0));
    disk_image *d81 = open(1, dir.file("disk.d81"));
    ASSERT_NE(d81, nullptr);
    d()->type = DRIVE_TYPE_1581;
    // The type check in the table accepts a D81 for a 1581, yet the attach still returns -1 and
    // leaves the unit without an image.
    EXPECT_EQ(driveimage_attach(d81, 8), -1);
    EXPECT_EQ(d()->image, nullptr);
    // Units run from 8 to 11, so 7 and 12 test both sides of the range.
    EXPECT_EQ(driveimage_attach(d81, 7), -1);
    EXPECT_EQ(driveimage_attach(d81, 12), -1);
    EXPECT_EQ(driveimage_detach(d81, 12), -1);

    // A D64 on a 1571 gets the double-sided layout, on a 1541 the single one.
    write_bytes(dir.file("disk.d64"), patterned_d64());
    disk_image *d64 = open(0, dir.file("disk.d64"));
    ASSERT_NE(d64, nullptr);
    d()->type = DRIVE_TYPE_1571;
    ASSERT_EQ(driveimage_attach(d64, 8), 0);
    // Side 1 repeats the zones of side 0: track 36 is as long as track 1, about 200000 / 26 = 7692
    // bytes, and track 70 is in the slowest zone with 200000 / 32 = 6250.
    EXPECT_EQ(d()->gcr->track_size[35], 7692u) << "track 36, the first of side 1";
    EXPECT_EQ(d()->gcr->track_size[69], 6250u);
    // The layout is chosen while attaching, so the image has to come off before the changed type
    // can take effect.
    EXPECT_EQ(driveimage_detach(d64, 8), 0);
    d()->type = DRIVE_TYPE_1541;
    ASSERT_EQ(driveimage_attach(d64, 8), 0);
    EXPECT_EQ(d()->gcr->track_size[35], 6250u) << "track 36 of a 1541";
    EXPECT_EQ(driveimage_attach(d64, 9), -1) << "unit 9 holds no drive";
}

// One error byte of a D64 and what it does to the converted track. In these cases the DOS code is
// the byte plus 18, so byte 5 stands for error 23. header_found and fetched are separate because
// error 22 keeps the header but loses the data block.
struct error_case {
    unsigned int track;
    uint8_t error_byte;
    int code;
    bool header_found;
    bool fetched;
    const char *write_back;  // the message, or none
};

// googletest finds this by argument lookup and prints the code instead of the raw bytes of the
// struct.
void PrintTo(const error_case &c, std::ostream *os) { *os << "error " << c.code; }

class ErrorCodes : public DriveImage, public ::testing::WithParamInterface<error_case> {};

// Sector 3 of a track carries the error; the BAM's ID is $41 $42.
TEST_P(ErrorCodes, ShowInTheTrackAsTheDosSeesThem)
{
    const error_case &c = GetParam();
    bytes file = patterned_d64(true);
    // The error bytes follow the 683 blocks, one for each block. Track 5, sector 3 is block 87, so
    // its byte is at 174848 + 87 = 174935.
    file[683 * 256 + size_t(block_number(c.track, 3))] = c.error_byte;
    LogCapture log(dir.file("log.txt"));
    ASSERT_NE(attach_d64(file), nullptr);
    const uint8_t *track = d()->gcr->track_data[c.track - 1];
    const unsigned int size = d()->gcr->track_size[c.track - 1];

    const int header = gcr_find_header(c.track, 3, track, size);
    EXPECT_EQ(header >= 0, c.header_found);
    uint8_t out[256];
    // Errors 23, 27 and 29 still let the fetch succeed: it hands out the data although the DOS
    // would report the sector.
    EXPECT_EQ(gcr_fetch_sector(track, size, out, c.track, 3) == 0, c.fetched);
    if (c.fetched) {
        EXPECT_EQ(bytes(out, out + 256), block_of(file, block_number(c.track, 3)));
    }
    if (c.code == 21) {
        EXPECT_TRUE(std::all_of(track, track + GCR_TRACK_BYTES, [](uint8_t b) { return b == 0; }))
            << "no SYNC anywhere on the track";
    }
    if (c.code == 29) {
        uint8_t ids[4];
        // The header offset points at the second group of the header, where the second ID byte
        // comes first. $41 inverted is $BE.
        gcr_decode_group(track + header, ids);
        EXPECT_EQ(ids[0], 0x42);
        EXPECT_EQ(ids[1], 0xBE) << "the first ID byte inverted";
    }
    // The other sectors of the track are as they were (but for a track
    // without SYNC).
    EXPECT_EQ(gcr_fetch_sector(track, size, out, c.track, 4) == 0, c.code != 21);

    drive_move_head(int(2 * c.track), d());
    d()->gcr_dirty_track = 1;
    drive_write_back_track(d());
    // The flag is cleared even when a sector could not be found; such a sector is only logged.
    EXPECT_EQ(d()->gcr_dirty_track, 0);
    const std::string text = log.text();
    if (c.write_back != nullptr) {
        // For the first case the full line is "Drive 8: Error - Could not find header of T:1 S:3."
        const std::string line =
            std::string("Drive 8: Error - ") + c.write_back + std::to_string(c.track) + " S:3.";
        EXPECT_NE(text.find(line), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("Drive 8: Error"), std::string::npos) << text;
    }
}

// Each code has a track of its own, from 1 to 6, where a track has 21 sectors. The three codes
// that make the sector unfetchable expect a log message on write-back, the others expect none.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorCodes,
    ::testing::Values(error_case{1, 2, 20, false, false, "Could not find header of T:"},
                      error_case{5, 3, 21, false, false, "Could not find header of T:"},
                      error_case{2, 4, 22, true, false, "Could not find data block id of T:"},
                      error_case{3, 5, 23, true, true, nullptr},
                      error_case{4, 9, 27, true, true, nullptr},
                      error_case{6, 11, 29, true, true, nullptr}));

TEST_F(DriveImage, UnreadableSectorsAreLoggedAndLeftWithoutHeader)
{
    // A QDI that claims 40 tracks but holds 35.
    bytes file(64, 0);
    // Byte 7 is the track count. It says 40, while the data added below ends after track 35.
    const uint8_t head[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 40, 1};
    std::copy(std::begin(head), std::end(head), file.begin());
    const bytes d64 = patterned_d64();
    file.insert(file.end(), d64.begin(), d64.end());
    write_bytes(dir.file("disk.qdi"), file);
    disk_image *image = open(0, dir.file("disk.qdi"));
    ASSERT_NE(image, nullptr);
    LogCapture log(dir.file("log.txt"));
    // Unreadable sectors do not fail the attach; they are logged one by one.
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    EXPECT_NE(log.text().find("Drive 8: Error - Cannot read T:36 S:0 from disk image."),
              std::string::npos);
    EXPECT_NE(log.text().find("Drive 8: Error - Cannot read T:40 S:16 from disk image."),
              std::string::npos);
    const uint8_t *t36 = d()->gcr->track_data[35];
    // With no sector to convert, the track holds only $FF and so has no header to find.
    EXPECT_TRUE(std::all_of(t36, t36 + GCR_TRACK_BYTES, [](uint8_t b) { return b == 0xFF; }));
    uint8_t out[256];
    // The last real sector, just before the missing part, still converts.
    EXPECT_EQ(gcr_fetch_sector(d()->gcr->track_data[34], 6250, out, 35, 16), 0);
}

// A D64 with distinct bytes in every sector goes through the GCR tracks
// into a G64 and comes back bit for bit.
TEST_F(DriveImage, ASectorImageRoundTripsThroughAG64)
{
    const bytes file = patterned_d64();
    ASSERT_NE(attach_d64(file), nullptr);
    const std::string g64_name = dir.file("copy.g64");
    ASSERT_EQ(disk_image_new_file(g64_name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    // Slot 1 is used because slot 0 keeps the D64 attached to unit 8, whose store is the source of
    // the tracks below.
    disk_image *g64 = open(1, g64_name);
    ASSERT_NE(g64, nullptr);
    const gcr_image *gcr = d()->gcr;
    for (unsigned int t = 1; t <= 35; t++) {
        ASSERT_EQ(disk_image_write_gcr_track(g64, t, gcr->track_size[t - 1], &gcr->speed_zone[0][0],
                                             gcr->track_data[t - 1]),
                  0)
            << t;
    }
    // The G64 is closed and then opened again in each pass, so the sectors read there come from
    // what was saved.
    close(1);

    // On another unit, and without any unit.
    unit(1)->type = DRIVE_TYPE_1541;
    // The first pass reads sectors through the store of unit 9, the second from an image bound to
    // no unit. Both have to give the D64's bytes.
    for (bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "unit 9's store" : "the file's tracks");
        g64 = open(1, g64_name);
        ASSERT_NE(g64, nullptr);
        if (bound) {
            ASSERT_EQ(driveimage_attach(g64, 9), 0);
            EXPECT_EQ(g64->gcr_store, unit(1)->gcr);
            // Track 1 keeps the length it was written with.
            EXPECT_EQ(unit(1)->gcr->track_size[0], 7692u);
        }
        for (unsigned int t = 1; t <= 35; t++) {
            for (unsigned int s = 0; s < disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t); s++) {
                uint8_t out[256];
                ASSERT_EQ(g64_read_sector(g64, out, t, s), 0) << t << "/" << s;
                ASSERT_EQ(bytes(out, out + 256), block_of(file, block_number(t, s)))
                    << t << "/" << s;
            }
        }
        close(1);
    }

    // Every track written back unchanged leaves the D64 as it was.
    LogCapture log(dir.file("log.txt"));
    for (int t = 1; t <= 35; t++) {
        drive_move_head(2 * t, d());
        // Nothing was changed, but the flag makes the write-back decode the track and store its
        // sectors again. A slip in encoding or decoding would alter the file.
        d()->gcr_dirty_track = 1;
        drive_write_back_track(d());
    }
    close(0);
    EXPECT_EQ(read_bytes(dir.file("disk.d64")), file);
    EXPECT_EQ(log.text().find("Error"), std::string::npos) << log.text();
}

// The rows show what the policies do: 0 refuses without asking, 1 asks, and 2 extends without
// asking.
struct policy_case {
    int policy;
    int answer;     // to the question, when asked
    int questions;  // asked over two write-backs
    bool extended;  // the image grew and track 36 was written
};

void PrintTo(const policy_case &c, std::ostream *os)
{
    *os << "policy " << c.policy << (c.answer ? " Yes" : " No");
}

class ExtendPolicy : public DriveImage, public ::testing::WithParamInterface<policy_case> {
protected:
    // The question is a plain function without a context argument, so its answer and its counter
    // have to be static.
    static int answer;
    static int questions;
    static int ask()
    {
        questions++;
        return answer;
    }
};
int ExtendPolicy::answer = 0;
int ExtendPolicy::questions = 0;

// The drive formats and writes track 36 of a 35-track D64.
TEST_P(ExtendPolicy, DecidesWhetherAWriteBeyondTrack35GrowsTheImage)
{
    const policy_case &c = GetParam();
    answer = c.answer;
    // Static members outlive a single test, so the count of the previous case has to be cleared.
    questions = 0;
    driveimage_set_extend_question(ask);
    const bytes file = patterned_d64();
    disk_image *image = attach_d64(file);
    ASSERT_NE(image, nullptr);
    d()->extend_image_policy = c.policy;
    // Position 72 is track 36, the first one that a 35-track image lacks.
    drive_move_head(72, d());
    for (unsigned int s = 0; s < 17; s++) {
        uint8_t block[GCR_DATA_BLOCK] = {0x07};
        std::memset(block + 1, int(0x80 + s), 256);
        // The checksum is the XOR of 256 equal bytes, which is 0 for any value.
        block[257] = 0;
        // Sectors are laid 360 bytes apart; 17 x 360 = 6120 fits into the 6250 bytes of the track.
        gcr_encode_sector(block, d()->gcr_track_data + s * 360, 36, s, 0x41, 0x42, 0);
    }
    // The second round shows that the question is not repeated. After a yes the image already has
    // the track, and after a no the refusal stands.
    for (int i = 0; i < 2; i++) {
        d()->gcr_dirty_track = 1;
        drive_write_back_track(d());
    }
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(d()->gcr_dirty_track, c.extended ? 0 : 1) << "a refused track stays dirty";
    EXPECT_EQ(image->track_count, c.extended ? 40 : 35);
    close(0);
    const bytes after = read_bytes(dir.file("disk.d64"));
    if (!c.extended) {
        // A refused extension must leave the file exactly as it was, in size and content.
        EXPECT_EQ(after, file);
        return;
    }
    // Forty tracks are 683 + 5 x 17 = 768 blocks, or 196608 bytes.
    ASSERT_EQ(after.size(), 196608u);
    EXPECT_EQ(bytes(after.begin(), after.begin() + 174848), file);
    for (unsigned int s = 0; s < 17; s++) {
        // Block 683 is track 36, sector 0. Each sector was filled with its own value, so swapped
        // sectors would show.
        EXPECT_EQ(block_of(after, 683 + int(s)), filled(uint8_t(0x80 + s))) << s;
    }
    // Track 36 takes blocks 683 to 699, so track 37 starts at block 700.
    EXPECT_TRUE(std::all_of(after.begin() + 700 * 256, after.end(), [](uint8_t b) {
        return b == 0;
    })) << "tracks 37-40 are zero blocks";
}

INSTANTIATE_TEST_SUITE_P(Policies, ExtendPolicy,
                         ::testing::Values(policy_case{0, 1, 0, false}, policy_case{1, 1, 1, true},
                                           policy_case{1, 0, 1, false},
                                           policy_case{2, 0, 0, true}));

// The error bytes move behind the new last block.
TEST_F(DriveImage, AnExtendedD64KeepsItsErrorBytes)
{
    bytes file = patterned_d64(true);
    // Marks block 5, which is track 1, sector 5, with error 20, and the next line marks the last
    // block, track 35, sector 16, with error 23.
    file[683 * 256 + 5] = 2;
    file[683 * 256 + 682] = 5;
    ASSERT_NE(attach_d64(file), nullptr);
    d()->extend_image_policy = 2;
    drive_move_head(72, d());
    d()->gcr_dirty_track = 1;  // track 36 as converted: no headers there
    drive_write_back_track(d());
    close(0);
    bytes after = read_bytes(dir.file("disk.d64"));
    // 768 blocks with one error byte each: 196608 + 768 = 197376.
    ASSERT_EQ(after.size(), 197376u);
    EXPECT_EQ(bytes(after.begin(), after.begin() + 174848),
              bytes(file.begin(), file.begin() + 174848));
    // The old error bytes follow the new last block in their old order. Left at 174848, they would
    // lie inside the data of track 36.
    EXPECT_EQ(bytes(after.begin() + 196608, after.begin() + 196608 + 683),
              bytes(file.begin() + 174848, file.end()));
    // The written track has no headers, so none of its sectors reach the file and the new blocks
    // stay zero.
    EXPECT_TRUE(std::all_of(after.begin() + 174848, after.begin() + 196608,
                            [](uint8_t b) { return b == 0; }));
    // The 85 added blocks get error bytes of zero.
    EXPECT_TRUE(
        std::all_of(after.begin() + 196608 + 683, after.end(), [](uint8_t b) { return b == 0; }));
    disk_image *again = open(0, dir.file("disk.d64"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->track_count, 40);
    uint8_t buffer[256];
    // Opening the file again proves that the moved bytes are found: reading a marked sector
    // returns its DOS error code, and 0 means no error.
    EXPECT_EQ(disk_image_get_sector(again, buffer, 1, 5), 20);
    EXPECT_EQ(disk_image_get_sector(again, buffer, 35, 16), 23);
    EXPECT_EQ(disk_image_get_sector(again, buffer, 40, 16), 0);
    close(0);
}

TEST_F(DriveImage, AnExtendedQdiCountsFortyTracksInItsHeader)
{
    // A lambda without captures converts to the plain function pointer; 1 means yes.
    driveimage_set_extend_question([] { return 1; });
    bytes qdi(64, 0);
    const uint8_t head[] = {0x43, 0x15, 0x41, 0x64, 1, 2, 1, 35, 1};
    std::copy(std::begin(head), std::end(head), qdi.begin());
    const bytes d64 = patterned_d64();
    qdi.insert(qdi.end(), d64.begin(), d64.end());
    write_bytes(dir.file("disk.qdi"), qdi);
    disk_image *image = open(0, dir.file("disk.qdi"));
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    d()->extend_image_policy = 1;
    // Position 74 is track 37. Writing it grows the image to 40 tracks, not just up to the track
    // written.
    drive_move_head(74, d());
    d()->gcr_dirty_track = 1;
    drive_write_back_track(d());
    close(0);
    const bytes after = read_bytes(dir.file("disk.qdi"));
    // The 64-byte header stays in front of the 768 blocks.
    EXPECT_EQ(after.size(), 64 + 196608u);
    // The track count in the header was 35 and has to follow the new size, or the added tracks
    // would not be seen on the next open.
    EXPECT_EQ(after[7], 40);
    image = open(0, dir.file("disk.qdi"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->track_count, 40);
    close(0);
}

// A D64 of 36 tracks keeps its track 36 when track 37 is written.
TEST_F(DriveImage, ExtendingKeepsTheTracksAnImageHas)
{
    const bytes d36 = patterned_d64(false, 36);
    ASSERT_NE(attach_d64(d36, "d36.d64"), nullptr);
    d()->extend_image_policy = 2;
    drive_move_head(74, d());
    d()->gcr_dirty_track = 1;
    drive_write_back_track(d());
    close(0);
    const bytes after = read_bytes(dir.file("d36.d64"));
    ASSERT_EQ(after.size(), 196608u);
    // The 36 tracks are 700 blocks. They have to survive unchanged, so growing must start behind
    // the image's real end and not at track 36.
    EXPECT_EQ(bytes(after.begin(), after.begin() + long(d36.size())), d36);
}

TEST_F(DriveImage, AG64TrackWrittenByTheDriveReachesTheFileWithItsLength)
{
    const std::string name = dir.file("disk.g64");
    ASSERT_EQ(disk_image_new_file(name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    // Track 18 of the file is 7,100 bytes long.
    bytes f = read_bytes(name);
    // A new G64 has 684 bytes of header and tables, then records of 7930 bytes: a two-byte length
    // and 7928 bytes of track. Track 18 starts at 684 + 17 x 7930 = 135494.
    const size_t record = 684 + 17 * 7930;
    // The length is stored low byte first: 7100 is $1BBC, so $BC comes before $1B.
    f[record] = uint8_t(7100);
    f[record + 1] = uint8_t(7100 >> 8);
    write_bytes(name, f);
    disk_image *image = open(0, name);
    ASSERT_NE(image, nullptr);
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    EXPECT_NE(log.text().find("DriveImage: Unit 8: G64 disk image attached: " + name + "."),
              std::string::npos);
    EXPECT_EQ(d()->gcr_image_loaded, 1);
    // The unit takes the length from the file, not the usual 7142 of this track.
    ASSERT_EQ(d()->gcr_track_size, 7100);
    drive_writes(d(), 18, 2, filled(0x5C));
    drive_write_back_track(d());
    EXPECT_EQ(d()->gcr_dirty_track, 0);

    // The virtual drive reads it from the store, and from the file.
    uint8_t buffer[256];
    ASSERT_EQ(disk_image_get_sector(image, buffer, 18, 2), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), filled(0x5C));
    f = read_bytes(name);
    EXPECT_EQ(f.size(), 333744u);
    // Writing the track must keep its own length; a default length here would move the point where
    // the track wraps.
    EXPECT_EQ(f[record] | f[record + 1] << 8, 7100);
    EXPECT_EQ(bytes(f.begin() + long(record) + 2, f.begin() + long(record) + 2 + 7100),
              bytes(d()->gcr_track_data, d()->gcr_track_data + 7100));

    close(0);

    // A file of 70 half tracks has no entry for track 36: nothing is written.
    bytes short_file(12 + 8 * 70, 0);
    // Byte 9 gives 70 half tracks, and $F8 $1E is the maximum track length, 7928. Entry 0 is track
    // 1, so track 36 would be entry 70, one past the last.
    const uint8_t header[12] = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 70, 0xF8, 0x1E};
    std::copy(std::begin(header), std::end(header), short_file.begin());
    write_bytes(name, short_file);
    image = open(0, name);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    drive_move_head(72, d());
    d()->gcr_dirty_track = 1;
    drive_write_back_track(d());
    EXPECT_NE(log.text().find("Track 36 out of bounds.  Cannot write GCR track."),
              std::string::npos);
    close(0);
    EXPECT_EQ(read_bytes(name), short_file);
}

TEST_F(DriveImage, DetachingADirtyUnitWritesTheTrackFirst)
{
    const bytes file = patterned_d64();
    disk_image *image = attach_d64(file);
    ASSERT_NE(image, nullptr);
    drive_writes(d(), 17, 20, filled(0xC3));
    ASSERT_EQ(driveimage_detach(image, 8), 0);
    EXPECT_EQ(d()->gcr_dirty_track, 0);
    uint8_t buffer[256];
    // With the unit detached, this sector no longer comes from its store, so the data must have
    // reached the image.
    ASSERT_EQ(disk_image_get_sector(image, buffer, 17, 20), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), filled(0xC3));
    // The sector next to the written one keeps its pattern.
    ASSERT_EQ(disk_image_get_sector(image, buffer, 17, 19), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), block_of(file, block_number(17, 19)));

    // Write-back of every unit, before another reader takes the image.
    ASSERT_EQ(driveimage_attach(image, 8), 0);
    drive_writes(d(), 1, 0, filled(0x3C));
    // Writes the dirty track while the disk stays attached.
    drive_models_flush_tracks();
    ASSERT_EQ(disk_image_get_sector(image, buffer, 1, 0), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), filled(0x3C));
}

TEST_F(DriveImage, ARefusedG64IsNotLeftBound)
{
    const std::string name = dir.file("bad.g64");
    ASSERT_EQ(disk_image_new_file(name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    bytes f = read_bytes(name);
    // Track 6 has record index 5. $10 $13, low byte first, is 4880.
    f[684 + 5 * 7930] = 0x10;  // track 6 of 4,880 bytes
    f[684 + 5 * 7930 + 1] = 0x13;
    write_bytes(name, f);
    disk_image *image = open(0, name);
    ASSERT_NE(image, nullptr) << "the probe reads no tracks";
    LogCapture log(dir.file("log.txt"));
    EXPECT_EQ(driveimage_attach(image, 8), -1);
    EXPECT_NE(log.text().find("Track field length 4880 is not supported."), std::string::npos);
    // The attach fails only while reading the tracks, so both directions of the binding must be
    // undone: the unit's image and the image's store.
    EXPECT_EQ(d()->image, nullptr);
    EXPECT_EQ(image->gcr_store, nullptr);
    EXPECT_EQ(d()->gcr_image_loaded, 0);
}

}  // namespace
