/*
 * Checks files, listings and buffers through the channels of a virtual drive. A test opens a name
 * on a secondary address, moves bytes one at a time and closes the channel, then looks at the
 * listing, the raw blocks or the map. Status 0x40 comes together with the last byte, and a 2 means
 * refusal, with the reason left in the command channel reply. Listings are measured in 32-byte
 * lines, so their size tells how many entries were shown.
 */
#include "storage/vdrive/vdriveiec.h"

#include <cstring>

#include "storage/vdrive/vdrive_fixture.h"
#include "storage/vdrive/vdrivedir.h"

namespace {

using VDriveChannels = VDriveTest;

// "F" and the number, built without operator+ on a temporary, which the
// MinGW compiler misreads as an overlapping copy.
std::string file_name(size_t n)
{
    std::string name = std::to_string(n);
    name.insert(name.begin(), 'F');
    return name;
}

std::string listing_text(const std::vector<uint8_t> &l, size_t line, size_t from, size_t n)
{
    return std::string(l.begin() + static_cast<long>(32 * line + from),
                       l.begin() + static_cast<long>(32 * line + from + n));
}

TEST_F(VDriveChannels, ListingOfAFreshDiskShowsHeaderAndBlocksFree)
{
    vdrive *d = make_drive();
    int status = 0;
    const auto l = load(d, "$", &status);
    ASSERT_EQ(l.size(), 64u);
    EXPECT_EQ(status, 0x40);
    // The load address 0x0401, low byte first.
    EXPECT_EQ(l[0], 0x01);
    EXPECT_EQ(l[1], 0x04);
    // 0x12 switches reverse on for the title.
    EXPECT_EQ(listing_text(l, 0, 6, 2), "\x12\"");
    EXPECT_EQ(listing_text(l, 0, 8, 16), "TEST            ");
    EXPECT_EQ(listing_text(l, 0, 24, 8), std::string("\" AB 2A\0", 8));
    EXPECT_EQ(l[34] | (l[35] << 8), 664);
    EXPECT_EQ(listing_text(l, 1, 4, 12), "BLOCKS FREE.");
    // Two zero bytes in place of a link end the BASIC program.
    EXPECT_EQ(l[62], 0);
    EXPECT_EQ(l[63], 0);
}

TEST_F(VDriveChannels, ListingLinesShowCountNameTypeAndClosedMarker)
{
    vdrive *d = make_drive();
    // Exactly five full blocks; one more byte would make the count 6.
    ASSERT_EQ(save(d, "FIVE", pattern(5 * 254)), 0);
    // Left open while the listing is read, so its entry is still unclosed and shows the star.
    ASSERT_EQ(open(d, "OPEN,S,W", 2), 0);
    const auto l = load(d, "$");
    ASSERT_EQ(l.size(), 4u * 32);
    EXPECT_EQ(l[34] | (l[35] << 8), 5);
    // The length is given because the text ends in a zero byte. A one-digit count gets three
    // spaces, which keeps the names in one column.
    EXPECT_EQ(listing_text(l, 1, 4, 28), std::string("   \"FIVE\"             PRG  \0", 28));
    EXPECT_EQ(listing_text(l, 2, 4, 28), std::string("   \"OPEN\"            *SEQ  \0", 28));
    // A pattern selects entries.
    EXPECT_EQ(load(d, "$:F*").size(), 3u * 32);
    vdrive_close_channel(d, 2);
}

TEST_F(VDriveChannels, ReadingPastTheListingGives199)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, "$", 0), 0);
    read_all(d, 0);
    uint8_t b = 0;
    // read_all has taken the last byte, and a further read still answers, with a filler byte and
    // the end status again.
    EXPECT_EQ(vdrive_read_channel(d, &b, 0), 0x40);
    EXPECT_EQ(b, 199);
}

TEST_F(VDriveChannels, DollarOnADataChannelReadsTheDirectoryTrackAsAFile)
{
    vdrive *d = make_drive();
    // Secondary 2 instead of 0 gives the raw blocks rather than a BASIC listing.
    ASSERT_EQ(open(d, "$", 2), 0);
    const auto bytes = read_all(d, 2);
    // 18/0 (the BAM) from byte 2, then 18/1 up to its last byte.
    ASSERT_EQ(bytes.size(), 254u * 2);
    EXPECT_EQ(bytes[0], 0x41);
    // The disk name is at byte 144 of the block, and the two link bytes are not delivered, hence
    // 142.
    EXPECT_EQ(std::string(bytes.begin() + 142, bytes.begin() + 146), "TEST");
}

TEST_F(VDriveChannels, SaveThenLoadGivesTheSameBytesWithEndOnTheLast)
{
    vdrive *d = make_drive();
    // The sizes sit around the block limit: 254 fills one block, 255 puts a single byte in a
    // second, and 508 fills two.
    for (size_t size : {1u, 254u, 255u, 508u, 5000u}) {
        const std::string name = file_name(size);
        const auto data = pattern(size);
        ASSERT_EQ(save(d, name, data), 0) << size;
        int status = 0;
        EXPECT_EQ(load(d, name, &status), data) << size;
        EXPECT_EQ(status, 0x40);
    }
    // The first file's first block is 17/0 and its entry is closed.
    vdrive_dir_search_start(d, reinterpret_cast<const uint8_t *>("F1"), 2, 0);
    const uint8_t *e = vdrive_dir_search_next(d);
    ASSERT_NE(e, nullptr);
    // 0x80 is the closed bit and 2 the PRG type.
    EXPECT_EQ(e[2], 0x82);
    EXPECT_EQ(e[3], 17);
    EXPECT_EQ(e[4], 0);
    EXPECT_EQ(e[30], 1);
}

TEST_F(VDriveChannels, SavingAnExistingNameWithoutReplaceIsRefused)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "PROG", pattern(300)), 0);
    EXPECT_EQ(save(d, "PROG", pattern(10)), 2);
    EXPECT_EQ(reply(d), "63,FILE EXISTS,00,00\r");
}

TEST_F(VDriveChannels, ReplacingAFileFreesTheOldChain)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "A", pattern(100)), 0);
    ASSERT_EQ(save(d, "PROG", pattern(3000)), 0);
    // Taken while the old PROG still holds its 12 blocks. The new one needs 3, so nine more are
    // free afterwards.
    const int free_before = vdrive_blocks_free(d);
    ASSERT_EQ(save(d, "@:PROG", pattern(600, 9)), 0);
    EXPECT_EQ(load(d, "PROG"), pattern(600, 9));
    EXPECT_EQ(vdrive_blocks_free(d), free_before + 12 - 3);
    // The entry kept its place and validate agrees with the BAM.
    const auto l = load(d, "$");
    EXPECT_EQ(listing_text(l, 2, 8, 5), "PROG\"");
    uint8_t bam[VDRIVE_BAM_SIZE];
    std::memcpy(bam, d->bam, sizeof bam);
    EXPECT_EQ(command(d, "V"), 0);
    // Validate rebuilds the map from the files, so an equal result shows that no block of the old
    // chain was left marked.
    EXPECT_EQ(std::memcmp(bam, d->bam, sizeof bam), 0);
}

// DISK FULL scratches the file being saved, as a real drive's DOS does: no
// entry and no block of it stays, the BAM in memory and on the disk is as
// before the SAVE, and a file being replaced keeps its old contents.
TEST_F(VDriveChannels, DiskFullReleasesTheFileBeingSaved)
{
    struct row {
        const char *what;
        int blocks_left;
        const char *name;
        size_t size;
    };
    // 2000 bytes need eight blocks, so the last two rows run out in the middle of the file.
    const row rows[] = {
        {"no block left", 0, "NEW", 10},
        {"full after two blocks", 2, "NEW", 2000},
        {"replacing", 1, "@:OLD", 2000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        vdrive *d = make_drive(DISK_IMAGE_TYPE_D64, "N:TEST,AB", std::string(r.what) + ".d64");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(save(d, "OLD", pattern(300)), 0);
        // OLD takes 2 of the 664 blocks, so a row with 2 left fills 660. FILL is made of whole
        // blocks to reach the count exactly.
        const int fill_blocks = vdrive_blocks_free(d) - r.blocks_left;
        ASSERT_EQ(save(d, "FILL", pattern(254 * static_cast<size_t>(fill_blocks))), 0);
        ASSERT_EQ(vdrive_blocks_free(d), r.blocks_left);
        uint8_t bam[VDRIVE_BAM_SIZE];
        std::memcpy(bam, d->bam, sizeof bam);
        uint8_t bam_block[256];
        // The map is kept twice, from memory and from the disk, since either could be changed
        // without the other.
        ASSERT_EQ(vdrive_read_block(d, bam_block, 18, 0), 0);

        EXPECT_EQ(save(d, r.name, pattern(r.size, 5)), 2);
        EXPECT_EQ(reply(d), "72,DISK FULL,00,00\r");

        EXPECT_EQ(std::memcmp(bam, d->bam, sizeof bam), 0);
        uint8_t after[256];
        ASSERT_EQ(vdrive_read_block(d, after, 18, 0), 0);
        EXPECT_EQ(std::memcmp(bam_block, after, sizeof after), 0);
        // Header, OLD, FILL and the blocks-free line.
        EXPECT_EQ(load(d, "$").size(), 4u * 32);
        // The failed open leaves the 62 that the next line reads.
        EXPECT_TRUE(load(d, "NEW").empty());
        EXPECT_EQ(reply(d), "62,FILE NOT FOUND,00,00\r");
        EXPECT_EQ(load(d, "OLD"), pattern(300));
        // Validate finds the BAM as it is.
        EXPECT_EQ(command(d, "V"), 0);
        EXPECT_EQ(std::memcmp(bam, d->bam, sizeof bam), 0);
    }
}

TEST_F(VDriveChannels, AppendContinuesTheLastBlock)
{
    vdrive *d = make_drive();
    const auto first = pattern(300), second = pattern(400, 3);
    ASSERT_EQ(save(d, "LOG,S,W", first, 2), 0);
    ASSERT_EQ(save(d, "LOG,S,A", second, 2), 0);
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_EQ(open(d, "LOG,S,R", 2), 0);
    EXPECT_EQ(read_all(d, 2), both);
    vdrive_close_channel(d, 2);
    const auto l = load(d, "$");
    // 700 bytes fit in three blocks. Starting the second part in a new block would make it four.
    EXPECT_EQ(l[34], 3);
}

TEST_F(VDriveChannels, FailuresSetTheirDosError)
{
    vdrive *d = make_drive();
    EXPECT_EQ(open(d, "MISSING", 0), 2);
    EXPECT_EQ(reply(d), "62,FILE NOT FOUND,00,00\r");
    ASSERT_EQ(open(d, "#", 3), 0);
    // Channel 3 already has its buffer, and a second open does not replace it.
    EXPECT_EQ(open(d, "#", 3), 2);
    EXPECT_EQ(reply(d), "70,NO CHANNEL,00,00\r");
    uint8_t b;
    EXPECT_EQ(vdrive_read_channel(d, &b, 4), 2);
    EXPECT_EQ(reply(d), "61,FILE NOT OPEN,00,00\r");
    EXPECT_EQ(open(d, "", 4), 0x80);
}

TEST_F(VDriveChannels, AReadOnlyImageRefusesWritesButTakesCommands)
{
    // Called only to create and format the image, which is then closed and opened again as
    // read-only.
    make_drive();
    const std::string path = (dir.path() / "disk.img").string();
    close_unit(units[0]);
    vdrive *d = open_drive(path, 1);
    ASSERT_NE(d, nullptr);
    clear_power_on(d);
    EXPECT_EQ(open(d, "NEW", 1), 2);
    EXPECT_EQ(reply(d), "26,WRITE PROTECT ON,00,00\r");
    EXPECT_EQ(command(d, "I"), 0);
    // No file X exists, yet the answer is 26 and not 62: write protection is tested before the
    // search result counts.
    EXPECT_EQ(command(d, "S:X"), 26);
}

TEST_F(VDriveChannels, WithoutAnImageTheDriveIsNotReady)
{
    vdrive d;
    vdrive_setup(&d, 8);
    // Clears the power-on reply, so the next one belongs to the failed open.
    reply(&d);
    EXPECT_EQ(open(&d, "FILE", 2), 2);
    EXPECT_EQ(reply(&d), "74,DRIVE NOT READY,18,00\r");
    EXPECT_EQ(command(&d, "I"), 0);
}

TEST_F(VDriveChannels, TheDirectoryGrowsIntoTheNextFreeSector)
{
    vdrive *d = make_drive();
    // A directory block holds eight entries, so the ninth file needs a second block.
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(save(d, std::string("F").append(std::to_string(i)), pattern(10)), 0);
    }
    uint8_t block[256];
    ASSERT_EQ(vdrive_read_block(d, block, 18, 1), 0);
    EXPECT_EQ(block[0], 18);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(load(d, "$").size(), 11u * 32);
}

TEST_F(VDriveChannels, ALoopingDirectoryChainEndsTheSearch)
{
    vdrive *d = make_drive();
    // Nine files again, so that 18/2 is part of the chain and its link can be bent.
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(save(d, file_name(i), pattern(10)), 0);
    }
    // 18/2 links back to 18/1.
    uint8_t block[256];
    ASSERT_EQ(vdrive_read_block(d, block, 18, 2), 0);
    block[0] = 18;
    block[1] = 1;
    ASSERT_EQ(vdrive_write_block(d, block, 18, 2), 0);
    // Each of the nine entries is listed once, although the chain has no end.
    EXPECT_EQ(load(d, "$").size(), 11u * 32);
    // Scratch and validate end too.
    EXPECT_EQ(command(d, "S:F*"), 9);
    EXPECT_EQ(reply(d), "09,FILES SCRATCHED,01,00\r");
    EXPECT_EQ(command(d, "V"), 65);
    reply(d);
    // With every slot of the loop in use, a new file finds no slot and the
    // looped chain does not grow.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(save(d, "G" + std::to_string(i), pattern(10)), 0);
    }
    EXPECT_EQ(save(d, "NEW", pattern(10)), 2);
    EXPECT_EQ(reply(d), "72,DISK FULL,00,00\r");
    ASSERT_EQ(vdrive_read_block(d, block, 18, 2), 0);
    // The link is unchanged, so no third block was hung on.
    EXPECT_EQ(block[0], 18);
    EXPECT_EQ(block[1], 1);
}

TEST_F(VDriveChannels, BufferChannelWrapsAtItsEnd)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, "#", 5), 0);
    for (int i = 0; i < 255; ++i) {
        vdrive_write_channel(d, static_cast<uint8_t>(i), 5);
    }
    // The buffer starts at position 1, so 255 writes fill up to 255 and the position wraps to 0.
    EXPECT_EQ(d->channels[5].pos, 0);
    // Moves back to the first byte written; reading from 0 would count one more.
    EXPECT_EQ(command(d, "B-P 5 1"), 0);
    uint8_t b = 0;
    int status = 0;
    int n = 0;
    // Position p holds p minus 1, so the read that ends at 255 returns 254. The limit only stops a
    // channel that never reports its end.
    do {
        status = vdrive_read_channel(d, &b, 5);
        ++n;
    } while (status == 0 && n < 1000);
    EXPECT_EQ(n, 255);
    EXPECT_EQ(b, 254);
}

}  // namespace
