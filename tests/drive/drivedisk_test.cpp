// End to end: the test DOS on unit 8 with a D64 in the drive finds sector
// headers once a revolution in every speed zone, reads a data block and
// writes a new one that reaches the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drive/driveimage.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "storage/diskimage/diskimage.h"
#include "support/drive_core_fixture.h"
#include "drive/drive_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// Adds up the sector counts of the tracks before this one, then the sector. Track 18, sector 1 of
// a D64 gives 17 x 21 + 1 = 358, so its data starts at byte 358 x 256 = 91648 of the file.
int block_number(unsigned int track, unsigned int sector)
{
    int b = 0;
    for (unsigned int t = 1; t < track; t++) {
        b += int(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t));
    }
    return b + int(sector);
}

// Speed zones run backwards: tracks 1-17 are zone 3, the densest, and tracks from 31 on are zone
// 0.
int zone_of(int track) { return track < 18 ? 3 : track < 25 ? 2 : track < 31 ? 1 : 0; }

class DriveDisk : public DriveCore {
protected:
    void SetUp() override
    {
        DriveCore::SetUp();
        disk_image_init();
        file_ = patterned_d64();
        write_bytes(dir_.file("disk.d64"), file_);
        image_ = std::make_unique<disk_image>();
        disk_image_side_new(image_.get());
        disk_image_set_file_name(image_.get(), dir_.file("disk.d64").c_str());
        ASSERT_EQ(disk_image_attach_open(image_.get()), 0);
        ASSERT_EQ(driveimage_attach(image_.get(), 8), 0);
        // Past the settling time of the disk change.
        unit()->attach_clock = 0;
    }
    // A test that closes the image itself resets image_, and then only the base class is torn
    // down. Otherwise the unit lets go before the file is closed, because detaching may still have
    // a dirty track to write.
    void TearDown() override
    {
        if (image_ != nullptr) {
            driveimage_detach(image_.get(), 8);
            disk_image_detach_close(image_.get());
        }
        DriveCore::TearDown();
    }

    // The DOS in `mode` after the header of track/sector, with the head on
    // the track and the zone set.
    void start(int mode, int track, int sector)
    {
        // gcr_find_header returns the offset behind the first GCR group of the header. The five
        // bytes before it are the pattern handed to the DOS at $0208.
        drive_state *d = unit();
        const uint8_t *data = d->gcr->track_data[track - 1];
        const unsigned int size = d->gcr->track_size[track - 1];
        const int after = gcr_find_header(unsigned(track), unsigned(sector), data, size);
        ASSERT_GE(after, 0);
        for (int i = 0; i < 5; i++) {
            // The track is a ring, so adding size before subtracting 5 keeps the index from going
            // below zero. With after = 2 and size = 7142 the copy starts at 7139 and wraps to 0.
            ram()[0x208 + i] = data[(unsigned(after) + size - 5 + unsigned(i)) % size];
        }
        ram()[0x200] = static_cast<uint8_t>(mode);
        // The zone goes into bits 5 and 6; track 18 is in zone 2 and gives $46.
        ram()[0x201] = static_cast<uint8_t>(0x06 | zone_of(track) << 5);
        // run_until_seen counts changes of this byte, so it has to start from a known value.
        ram()[0x300] = 0;
        drive_move_head(2 * track, d);
    }

    // Runs in small steps until $0300 changed `times` times (at most
    // `limit` main cycles); the drive cycle of each change.
    std::vector<CLOCK> run_until_seen(int times, CLOCK limit)
    {
        // The result is shorter than `times` when the limit runs out, so callers check its size.
        // Changes are noticed only every 8 main cycles, which makes each time late by up to one
        // step.
        std::vector<CLOCK> when;
        uint8_t last = ram()[0x300];
        for (CLOCK ran = 0; ran < limit && int(when.size()) < times; ran += 8) {
            run(8);
            if (ram()[0x300] != last) {
                last = ram()[0x300];
                when.push_back(target());
            }
        }
        return when;
    }

    bytes file_;
    std::unique_ptr<disk_image> image_;
};

struct header_case {
    int track;
    int two_mhz;
};

class DriveDiskHeaders : public DriveDisk, public ::testing::WithParamInterface<header_case> {};

TEST_P(DriveDiskHeaders, AHeaderPassesOnceARevolution)
{
    const header_case &c = GetParam();
    if (c.two_mhz) {
        // The clock is switched before start() so that every measured interval runs at the same
        // rate.
        drive_set_clock_frequency(1, ctx());
    }
    start(2, c.track, 3);
    // At 300 turns a minute a revolution takes 0.2 s, which is 200000 cycles at 1 MHz and 400000
    // at 2 MHz.
    const CLOCK revolution = c.two_mhz ? 400000 : 200000;
    // The tolerance is one byte of the slowest zone, 32 cycles at 1 MHz, plus 8 for the polling:
    // 40 cycles, or 72 at 2 MHz.
    const CLOCK byte_time = (c.two_mhz ? 2 : 1) * 32 + 8;
    // The limit counts main cycles, so it stays the same at 2 MHz. Three sightings need at most
    // about three revolutions, and four are allowed.
    const std::vector<CLOCK> when = run_until_seen(3, 4 * 200000);
    ASSERT_EQ(when.size(), 3u) << "track " << c.track;
    // The first sighting depends on where the head happened to start, so only the distances
    // between sightings are compared.
    for (size_t i = 1; i < when.size(); i++) {
        const CLOCK interval = when[i] - when[i - 1];
        EXPECT_LE(std::abs(static_cast<long>(interval) - static_cast<long>(revolution)),
                  static_cast<long>(byte_time))
            << "track " << c.track << ": " << interval;
    }
}

// Tracks 1, 18, 25 and 31 are the first of their zones; track 18 runs again at the doubled clock.
INSTANTIATE_TEST_SUITE_P(Zones, DriveDiskHeaders,
                         ::testing::Values(header_case{1, 0}, header_case{18, 0},
                                           header_case{25, 0}, header_case{31, 0},
                                           header_case{18, 1}),
                         [](const auto &info) {
                             return "track" + std::to_string(info.param.track) +
                                    (info.param.two_mhz ? "_2MHz" : "_1MHz");
                         });

TEST_F(DriveDisk, TheDosReadsADataBlock)
{
    start(3, 18, 1);
    ASSERT_EQ(run_until_seen(1, 3 * 200000).size(), 1u);
    uint8_t block[GCR_DATA_BLOCK];
    // The DOS leaves the block in RAM still GCR encoded. Decoded, byte 0 is the block mark $07 and
    // the 256 data bytes follow.
    gcr_decode_block(block, 0, ram() + 0x400, GCR_DATA_BLOCK_GCR);
    EXPECT_EQ(block[0], 0x07);
    const int b = block_number(18, 1);
    EXPECT_EQ(bytes(block + 1, block + 257),
              bytes(file_.begin() + b * 256, file_.begin() + (b + 1) * 256));
}

TEST_F(DriveDisk, TheDosWritesADataBlockThatTheImageHoldsAfterDetach)
{
    uint8_t block[GCR_DATA_BLOCK] = {0x07};
    uint8_t checksum = 0;
    for (int i = 0; i < 256; i++) {
        // The pattern holds each byte value once, so a shifted or repeated byte shows up in the
        // comparison.
        block[1 + i] = static_cast<uint8_t>(0xA5 ^ i);
        checksum ^= block[1 + i];
    }
    block[257] = checksum;
    for (unsigned int g = 0; g < GCR_DATA_BLOCK / 4; g++) {
        // Four plain bytes become five GCR bytes, hence the different strides of source and
        // target.
        gcr_encode_group(block + 4 * g, ram() + 0x500 + 5 * g);
    }
    start(4, 18, 1);
    ASSERT_EQ(run_until_seen(1, 3 * 200000).size(), 1u);
    // So far the new block exists only in the unit's track data; the detach below carries it to
    // the image.
    EXPECT_EQ(unit()->gcr_dirty_track, 1);
    ASSERT_EQ(driveimage_detach(image_.get(), 8), 0);
    uint8_t sector[256];
    ASSERT_EQ(disk_image_get_sector(image_.get(), sector, 18, 1), 0);
    EXPECT_EQ(bytes(sector, sector + 256), bytes(block + 1, block + 257));
    // The neighbours must be unchanged, which shows that the write neither began too early nor ran
    // on too long.
    for (unsigned int s : {0u, 2u}) {
        ASSERT_EQ(disk_image_get_sector(image_.get(), sector, 18, s), 0);
        const int b = block_number(18, s);
        EXPECT_EQ(bytes(sector, sector + 256),
                  bytes(file_.begin() + b * 256, file_.begin() + (b + 1) * 256))
            << "sector " << s;
    }
    disk_image_detach_close(image_.get());
    // Leaves TearDown nothing to detach or close a second time.
    image_.reset();
    const bytes written = read_bytes(dir_.file("disk.d64"));
    const int b = block_number(18, 1);
    EXPECT_EQ(bytes(written.begin() + b * 256, written.begin() + (b + 1) * 256),
              bytes(block + 1, block + 257));
}

}  // namespace
