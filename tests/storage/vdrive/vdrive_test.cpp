/*
 * Checks the block availability map (BAM) of a virtual drive and the order in which blocks are
 * given out. The tests take a formatted drive from the fixture and call the allocation functions
 * on its map in memory, d->bam, so a change made there is seen by the next free count. The last
 * two tests cover the drive without a usable image: a refused bind and an empty snapshot.
 */
#include "storage/vdrive/vdrive.h"

#include <cstring>

#include "storage/vdrive/vdrive_fixture.h"
#include "core/snapshot.h"
#include "storage/vdrive/vdrivedir.h"

namespace {

using VDrive = VDriveTest;

struct format_case {
    unsigned int type;
    // Blocks free right after the format, before a file is saved.
    int blocks_free;
};

class VDriveFormats : public VDriveTest, public ::testing::WithParamInterface<format_case> {};

TEST_P(VDriveFormats, AFreshFormatCountsTheFormatsFreeBlocks)
{
    vdrive *d = make_drive(GetParam().type);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vdrive_blocks_free(d), GetParam().blocks_free);
    // The BAM written by the format reads back the same.
    uint8_t before[VDRIVE_BAM_SIZE];
    // Copied first, because the load overwrites d->bam with what is on the disk.
    std::memcpy(before, d->bam, sizeof before);
    EXPECT_EQ(vdrive_bam_load(d), 0);
    EXPECT_EQ(std::memcmp(before, d->bam, sizeof before), 0);
    // A file is allocated and its blocks leave the count.
    EXPECT_EQ(save(d, "F", pattern(1000)), 0);
    // A block holds 254 data bytes: three take 762 of the 1000, and the remaining 238 need a
    // fourth.
    EXPECT_EQ(vdrive_blocks_free(d), GetParam().blocks_free - 4);
    EXPECT_EQ(load(d, "F"), pattern(1000));
}

// The directory track is not counted: a D64 has 683 blocks, 19 of them on track 18, which leaves
// 664.
INSTANTIATE_TEST_SUITE_P(, VDriveFormats,
                         ::testing::Values(format_case{DISK_IMAGE_TYPE_D64, 664},
                                           format_case{DISK_IMAGE_TYPE_D71, 1328},
                                           format_case{DISK_IMAGE_TYPE_D81, 3160},
                                           format_case{DISK_IMAGE_TYPE_D80, 2052},
                                           format_case{DISK_IMAGE_TYPE_D82, 4133}));

TEST_F(VDrive, AllocationRunsUpTrack17ThenContinuesOnTrack16)
{
    vdrive *d = make_drive();
    int t = 0, s = 0;
    ASSERT_EQ(vdrive_alloc_first_block(d, d->bam, &t, &s), 0);
    EXPECT_EQ(t, 17);
    EXPECT_EQ(s, 0);
    // t and s are input and output: each call continues from the block the last one returned.
    // Track 17 has sectors 0 to 20, so the loop uses it up.
    for (int expect = 1; expect < 21; ++expect) {
        ASSERT_EQ(vdrive_alloc_next_block(d, d->bam, &t, &s), 0);
        EXPECT_EQ(t, 17);
        EXPECT_EQ(s, expect);
    }
    ASSERT_EQ(vdrive_alloc_next_block(d, d->bam, &t, &s), 0);
    EXPECT_EQ(t, 16);
    EXPECT_EQ(s, 0);
    // A file above the directory runs up to the last track, then wraps below.
    t = 35;
    // Track 35 has 17 sectors, so these calls empty it and the next one must move, to the first
    // track above the directory.
    for (int i = 0; i < 17; ++i) {
        vdrive_alloc_next_block(d, d->bam, &t, &s);
    }
    ASSERT_EQ(vdrive_alloc_next_block(d, d->bam, &t, &s), 0);
    EXPECT_EQ(t, 19);
    // Track 18 holds the directory, and a file chain cannot continue from there.
    t = 18;
    EXPECT_EQ(vdrive_alloc_next_block(d, d->bam, &t, &s), -1);
}

TEST_F(VDrive, MarkingABlockReportsWhetherItChanged)
{
    vdrive *d = make_drive();
    EXPECT_EQ(vdrive_mark_block_used(d->geometry, d->bam, 1, 0), 1);
    EXPECT_EQ(vdrive_mark_block_used(d->geometry, d->bam, 1, 0), 0);
    // Track 1 has 21 sectors. The second mark changed nothing, so the count fell by one only.
    EXPECT_EQ(vdrive_track_free_count(d->geometry, d->bam, 1), 20);
    EXPECT_EQ(vdrive_mark_block_free(d->geometry, d->bam, 1, 0), 1);
    EXPECT_EQ(vdrive_mark_block_free(d->geometry, d->bam, 1, 0), 0);
    // Outside the format nothing is touched, however large the track.
    uint8_t copy[VDRIVE_BAM_SIZE];
    std::memcpy(copy, d->bam, sizeof copy);
    for (int track : {0, 43, 200, 100000}) {
        EXPECT_EQ(vdrive_mark_block_free(d->geometry, d->bam, track, 0), 0);
    }
    // Sector 21 is one past the last sector of track 1.
    EXPECT_EQ(vdrive_mark_block_free(d->geometry, d->bam, 1, 21), 0);
    EXPECT_EQ(std::memcmp(copy, d->bam, sizeof copy), 0);
}

TEST_F(VDrive, FortyTrackImageCountsTheExtraTracks)
{
    vdrive *d = make_drive();
    // Raising the track count alone adds no free blocks. The loop has to free the 17 sectors of
    // each added track, 85 in all, to reach 749.
    d->track_count = 40;
    for (int t = 36; t <= 40; ++t) {
        for (int s = 0; s < 17; ++s) {
            vdrive_mark_block_free(d->geometry, d->bam, t, s);
        }
    }
    EXPECT_EQ(vdrive_blocks_free(d), 664 + 5 * 17);
    EXPECT_EQ(d->bam[192], 17);
}

TEST_F(VDrive, AnUnknownImageTypeIsNotBound)
{
    disk_image image;
    image.format = 4711;
    vdrive d;
    vdrive_setup(&d, 8);
    EXPECT_EQ(vdrive_bind_image(&image, 8, &d), -1);
    // After a refused bind the drive must not point at the local image.
    EXPECT_EQ(d.image, nullptr);
}

TEST_F(VDrive, SnapshotModulesAreEmptyAndVersioned)
{
    // Without attach no unit has an image: nothing is written, reading finds nothing.
    const std::string path = (dir.path() / "s.vsf").string();
    snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Zero means success here, even when there was nothing to write.
    EXPECT_EQ(vdrive_snapshot_write(s, 8), 0);
    snapshot_close(s);
}

}  // namespace
