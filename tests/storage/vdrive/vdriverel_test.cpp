/*
 * Exercises relative files, the kind read and written record by record, on an emulated disk drive.
 * The tests open a file with a record length, move the channel with a P command, then write or
 * read at that spot through the same channel. Several close the file and inspect what reached the
 * disk: the directory entry, the side sectors and the free block count. Others check the error
 * numbers for positions, lengths and sizes that the drive refuses.
 */
#include "storage/vdrive/vdriverel.h"

#include <cstring>

#include "storage/vdrive/vdrive_fixture.h"
#include "storage/vdrive/vdrivedir.h"

namespace {

class VDriveRel : public VDriveTest {
protected:
    static std::string rel_name(const char *name, int record_length)
    {
        // The length goes in as one raw byte, not as digits: 254 is appended as $FE.
        return std::string(name) + ",L," + static_cast<char>(record_length);
    }
    // The P command for channel `sa`.
    static int position(vdrive *d, unsigned int sa, int record, int byte)
    {
        // The record number travels low byte first, so record 2869 is sent as $35 $0B. Records and
        // bytes both count from 1.
        const uint8_t cmd[] = {'P', static_cast<uint8_t>(0x60 | sa),
                               static_cast<uint8_t>(record & 0xFF),
                               static_cast<uint8_t>(record >> 8), static_cast<uint8_t>(byte)};
        return vdrive_execute_command(d, cmd, 5);
    }
    // One transfer as the serial layer frames it: LISTEN, bytes, UNLISTEN.
    static int write_record(vdrive *d, unsigned int sa, const std::vector<uint8_t> &bytes)
    {
        vdrive_listen_channel(d, sa);
        int st = 0;
        for (uint8_t b : bytes) {
            // Statuses are ORed together, so a failure on one byte still shows after later bytes
            // succeed.
            st |= vdrive_write_channel(d, b, sa);
        }
        vdrive_listen_channel(d, sa);
        return st;
    }
    static std::vector<uint8_t> entry_of(vdrive *d, const char *name)
    {
        vdrive_dir_search_start(d, reinterpret_cast<const uint8_t *>(name),
                                static_cast<int>(std::strlen(name)), 0);
        const uint8_t *e = vdrive_dir_search_next(d);
        // The entry is copied out, so later drive calls can't change what the test examines. An
        // empty vector means the name wasn't found.
        return e != nullptr ? std::vector<uint8_t>(e, e + 32) : std::vector<uint8_t>{};
    }
};

TEST_F(VDriveRel, ANewFileHoldsItsFirstRecord)
{
    vdrive *d = make_drive();
    const int free_before = vdrive_blocks_free(d);
    ASSERT_EQ(open(d, rel_name("DATA", 254), 2), 0);
    const vdrive_channel &c = d->channels[2];
    EXPECT_EQ(c.kind, VDRIVE_CHANNEL_REL);
    EXPECT_EQ(c.record_count, 1);
    EXPECT_EQ(c.side_sectors.size(), 1u);
    // Byte 1 is the index of the last used byte: 16 header bytes and one track/sector pair end at
    // 17.
    EXPECT_EQ(c.side_sectors[0][1], 17);
    vdrive_close_channel(d, 2);
    // One data block and one side sector.
    EXPECT_EQ(vdrive_blocks_free(d), free_before - 2);
    const auto e = entry_of(d, "DATA");
    ASSERT_EQ(e.size(), 32u);
    EXPECT_EQ(e[2], 0x84);
    EXPECT_EQ(e[23], 254);
    EXPECT_EQ(e[30], 2);
    // The side sector lists the data block.
    uint8_t ss[256];
    ASSERT_EQ(vdrive_read_block(d, ss, e[21], e[22]), 0);
    EXPECT_EQ(ss[16], e[3]);
    EXPECT_EQ(ss[17], e[4]);
    EXPECT_EQ(ss[3], 254);
}

TEST_F(VDriveRel, RecordsCrossingABlockReadBack)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, rel_name("R", 100), 2), 0);
    std::vector<std::vector<uint8_t>> records;
    for (int r = 1; r <= 6; ++r) {
        records.push_back(pattern(100, r));
        for (auto &b : records.back()) {
            b |= 1;  // no zero bytes, so nothing is trimmed
        }
        // The result is ignored because a record the file doesn't have yet answers with error 50;
        // the write then creates it.
        position(d, 2, r, 1);
        ASSERT_EQ(write_record(d, 2, records.back()), 0) << r;
    }
    vdrive_close_channel(d, 2);
    reply(d);
    // Reopened without a record length: the entry's is taken.
    ASSERT_EQ(open(d, "R", 2), 0);
    EXPECT_EQ(d->channels[2].record_count, 7);  // 3 blocks hold 7 records of 100
    // Out of sequence, so each read depends on its own P command.
    for (int r : {3, 1, 6, 2}) {
        ASSERT_EQ(position(d, 2, r, 1), 0);
        int status = 0;
        EXPECT_EQ(read_all(d, 2, &status), records[static_cast<size_t>(r - 1)]) << r;
        EXPECT_EQ(status, 0x40);
    }
    // Record 3 starts at 202 of the first block and runs 46 bytes into the second.
    ASSERT_EQ(position(d, 2, 3, 60), 0);
    uint8_t b = 0;
    vdrive_read_channel(d, &b, 2);
    // Only 54 bytes of record 3 fit in the first block, so byte 60 lies in the second. It is index
    // 59 when counted from 0.
    EXPECT_EQ(b, records[2][59]);
    vdrive_close_channel(d, 2);
}

TEST_F(VDriveRel, PartRecordsArePaddedAndTrailingZerosNotDelivered)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, rel_name("R", 20), 2), 0);
    ASSERT_EQ(position(d, 2, 1, 1), 0);
    for (int i = 1; i <= 10; ++i) {
        vdrive_write_channel(d, static_cast<uint8_t>(i), 2);
    }
    // Moving away leaves record 1 with 10 of its 20 bytes written.
    ASSERT_EQ(position(d, 2, 2, 1), 0);
    ASSERT_EQ(position(d, 2, 1, 1), 0);
    int status = 0;
    const std::vector<uint8_t> written = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(read_all(d, 2, &status), written);
    EXPECT_EQ(status, 0x40);
    // A fresh record reads as its $FF marker alone.
    ASSERT_EQ(position(d, 2, 2, 1), 0);
    EXPECT_EQ(read_all(d, 2), std::vector<uint8_t>{0xFF});
    vdrive_close_channel(d, 2);
}

TEST_F(VDriveRel, PositionsBeyondTheFile)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, rel_name("R", 127), 2), 0);
    // One 254-byte block holds exactly two records of 127.
    ASSERT_EQ(d->channels[2].record_count, 2);
    EXPECT_EQ(position(d, 2, 2, 1), 0);
    EXPECT_EQ(position(d, 2, 3, 1), 50);
    EXPECT_EQ(position(d, 2, 1, 128), 51);
    // Channel 5 was never opened.
    EXPECT_EQ(position(d, 5, 1, 1), 70);
    // Reading a record that does not exist: carriage return and error 50.
    reply(d);
    position(d, 2, 9, 1);
    uint8_t b = 0;
    EXPECT_EQ(vdrive_read_channel(d, &b, 2), 0x40);
    EXPECT_EQ(b, 13);
    // Writing there extends the file.
    reply(d);
    // No new P command is needed: the one that failed still left the channel at record 9.
    EXPECT_EQ(write_record(d, 2, {'X'}), 0);
    // Growth fills whole blocks: nine records take 1143 bytes, hence five blocks, which have room
    // for ten.
    EXPECT_GE(d->channels[2].record_count, 9);
    vdrive_close_channel(d, 2);
    ASSERT_EQ(open(d, "R", 2), 0);
    ASSERT_EQ(position(d, 2, 9, 1), 0);
    EXPECT_EQ(read_all(d, 2), std::vector<uint8_t>{'X'});
    vdrive_close_channel(d, 2);
    // Validate keeps every block of the file.
    const int free_blocks = vdrive_blocks_free(d);
    EXPECT_EQ(command(d, "V"), 0);
    EXPECT_EQ(vdrive_blocks_free(d), free_blocks);
}

TEST_F(VDriveRel, ARecordLengthOtherThanTheFilesIsRefused)
{
    vdrive *d = make_drive();
    ASSERT_EQ(open(d, rel_name("R", 30), 2), 0);
    vdrive_close_channel(d, 2);
    EXPECT_EQ(open(d, rel_name("R", 31), 2), 2);
    EXPECT_EQ(reply(d), "50,RECORD NOT PRESENT,00,00\r");
}

TEST_F(VDriveRel, GrowingPastTheFormatsLimitIsFileTooLarge)
{
    vdrive *d = make_drive(DISK_IMAGE_TYPE_D71);
    ASSERT_EQ(open(d, rel_name("BIG", 254), 2), 0);
    position(d, 2, 700, 1);
    reply(d);
    EXPECT_EQ(write_record(d, 2, {'A'}), 0);
    // At length 254 each record fills a block, and 700 blocks at 120 per side sector need six.
    EXPECT_EQ(d->channels[2].side_sectors.size(), 6u);
    reply(d);
    EXPECT_EQ(position(d, 2, 701, 1), 50);
    reply(d);
    EXPECT_EQ(write_record(d, 2, {'B'}), 2);
    EXPECT_EQ(reply(d), "52,FILE TOO LARGE,00,00\r");
    vdrive_close_channel(d, 2);
    const auto e = entry_of(d, "BIG");
    // 700 data blocks plus 6 side sectors; the refused record 701 added nothing.
    EXPECT_EQ(e[30] | (e[31] << 8), 706);
}

TEST_F(VDriveRel, OnA1581TheFileGetsASuperSideSector)
{
    vdrive *d = make_drive(DISK_IMAGE_TYPE_D81);
    ASSERT_EQ(open(d, rel_name("R", 64), 2), 0);
    reply(d);
    // Past one group of six side sectors: a second group.
    position(d, 2, 721 * 254 / 64 + 8, 1);
    // Six side sectors list 720 blocks, or 182880 bytes. Record 2869 starts at byte 183552, so a
    // seventh is needed.
    EXPECT_EQ(write_record(d, 2, {'Z'}), 0);
    vdrive_close_channel(d, 2);
    const auto e = entry_of(d, "R");
    uint8_t super[256];
    ASSERT_EQ(vdrive_read_block(d, super, e[21], e[22]), 0);
    EXPECT_EQ(super[2], 0xFE);
    // The track of the second group's first side sector; zero would mean there is no such group.
    EXPECT_NE(super[5], 0);
    ASSERT_EQ(open(d, "R", 2), 0);
    EXPECT_EQ(d->channels[2].side_sectors.size(), 7u);
    ASSERT_EQ(position(d, 2, 721 * 254 / 64 + 8, 1), 0);
    EXPECT_EQ(read_all(d, 2), std::vector<uint8_t>{'Z'});
    vdrive_close_channel(d, 2);
}

}  // namespace
