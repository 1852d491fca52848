/*
 * Checks the DOS commands sent to a virtual drive and the replies it leaves on channel 15. A test
 * sends a command text, compares the returned code, and often reads the reply text and the map or
 * directory afterwards. Reading the reply clears it, while an unread one can hide the result of
 * the next command, so many tests call reply() between steps. The last tests need no drive and
 * call the name parsing and matching functions directly.
 */
#include "storage/vdrive/vdrivecommand.h"

#include <cstring>

#include "storage/vdrive/vdrive_fixture.h"

namespace {

using VDriveCommand = VDriveTest;

TEST_F(VDriveCommand, PowerOnReplyThenOk)
{
    // No format command is given, so the power-on reply is still unread.
    vdrive *d = make_drive(DISK_IMAGE_TYPE_D64, nullptr);
    EXPECT_EQ(reply_only(d), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    EXPECT_EQ(reply_only(d), "00, OK,00,00\r");
}

TEST_F(VDriveCommand, ThePendingPowerOnReplyHidesAScratchCount)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "A", pattern(10)), 0);
    // Setting the drive up again makes the power-on reply pending once more, and the scratch then
    // returns 73 instead of a count.
    vdrive_setup(d, 8);
    EXPECT_EQ(command(d, "S:A"), 73);
    EXPECT_EQ(reply(d), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    EXPECT_EQ(load(d, "A").size(), 0u);
}

TEST_F(VDriveCommand, ClosingTheCommandChannelClearsThePendingError)
{
    vdrive *d = make_drive();
    reply(d);
    EXPECT_EQ(command(d, "UC"), 74);
    // X alone would give 31. The unread 74 is returned in its place until channel 15 is closed.
    EXPECT_EQ(command(d, "X"), 74);
    vdrive_close_channel(d, 15);
    EXPECT_EQ(command(d, "X"), 31);
}

TEST_F(VDriveCommand, EachUnitKeepsItsOwnReply)
{
    vdrive *a = make_drive(DISK_IMAGE_TYPE_D64, "N:A,11", "a.d64");
    // The second drive gets its own image file, so neither disk overwrites the other.
    vdrive *b = make_drive(DISK_IMAGE_TYPE_D64, "N:B,22", "b.d64");
    reply(a);
    reply(b);
    // Both errors are raised before either reply is read. With one shared reply, the 74 of the
    // second drive would replace the 62 of the first.
    EXPECT_EQ(open(a, "NONE", 0), 2);
    EXPECT_EQ(command(b, "UC"), 74);
    EXPECT_EQ(reply(a), "62,FILE NOT FOUND,00,00\r");
    EXPECT_EQ(reply(b), "74,DRIVE NOT READY,00,00\r");
}

TEST_F(VDriveCommand, ScratchCountsTheRemovedFilesInPlaceOfTheCode)
{
    vdrive *d = make_drive();
    // 600 bytes take three blocks, so the three files matching AB* give back nine. XY must
    // survive.
    for (const char *n : {"AB1", "AB2", "AB3", "XY"}) {
        ASSERT_EQ(save(d, n, pattern(600)), 0);
    }
    const int free_before = vdrive_blocks_free(d);
    command(d, "S:AB*");
    EXPECT_EQ(reply(d), "03,FILES SCRATCHED,01,00\r");
    EXPECT_EQ(vdrive_blocks_free(d), free_before + 9);
    // Nothing matches any more, and the answer is 62 rather than a count of zero.
    EXPECT_EQ(command(d, "S:AB*"), 62);
    EXPECT_EQ(load(d, "XY"), pattern(600));
}

TEST_F(VDriveCommand, ACommandOfMoreThan128BytesIsASyntaxError)
{
    vdrive *d = make_drive();
    reply(d);
    EXPECT_EQ(command(d, std::string(129, 'I')), 32);
    reply(d);
    // The refused text leaves nothing behind: the next short command is judged by itself.
    EXPECT_EQ(command(d, "X"), 31);
}

struct command_case {
    const char *text;
    int code;
};

class VDriveCommands : public VDriveTest, public ::testing::WithParamInterface<command_case> {};

TEST_P(VDriveCommands, Answers)
{
    vdrive *d = make_drive();
    // Without this read the power-on code could stand in for the command's own.
    reply(d);
    // The block commands in the table name channel 3 as their buffer.
    ASSERT_EQ(open(d, "#", 3), 0);
    EXPECT_EQ(command(d, GetParam().text), GetParam().code) << GetParam().text;
}

// Each row runs on a new drive, so no row depends on another. Code 30 covers missing, surplus or
// oversized arguments, such as a buffer position of 300. Code 66 is a block outside the disk:
// track 18 ends at sector 18, so 19 is refused. Code 70 appears where the channel is not open, as
// with 9 or 4. Freeing a block that is already free still gives 0.
INSTANTIATE_TEST_SUITE_P(
    , VDriveCommands,
    ::testing::Values(command_case{"UJ", 73}, command_case{"U:", 73}, command_case{"UI+", 0},
                      command_case{"UI", 73}, command_case{"UC", 74}, command_case{"U0", 0},
                      command_case{"B-R 3 0 18 0", 0}, command_case{"B-R:3,0,18,0", 0},
                      command_case{"U1 3 0 18 0", 0}, command_case{"UA 3 0 18 0", 0},
                      command_case{"B-W 3 0 18 5", 0}, command_case{"U2 3 0 18 5", 0},
                      command_case{"B-R 3 0 36 0", 66}, command_case{"B-R 3 0 18 19", 66},
                      command_case{"U1 3 0 255 200", 66}, command_case{"B-R", 30},
                      command_case{"B-R 3 0 18 0 X", 30}, command_case{"B-R 9 0 18 0", 70},
                      command_case{"B-P 3 300", 30}, command_case{"B-P 3 7", 0},
                      command_case{"B-P 4 7", 70}, command_case{"B-A 0 1 0", 0},
                      command_case{"B-A 0 99 0", 66}, command_case{"B-F 0 1 0", 0},
                      command_case{"B-A 0 1 0 1 Z", 30}, command_case{"BX", 31},
                      command_case{"M-W", 30}, command_case{"R:A", 30}, command_case{"C:A", 30},
                      command_case{"N", 30}, command_case{"P", 70}, command_case{"I", 0},
                      command_case{"V", 0}));

TEST_F(VDriveCommand, BlockAllocateOfAUsedBlockNamesTheNextFreeOne)
{
    vdrive *d = make_drive();
    reply(d);
    EXPECT_EQ(command(d, "B-A 0 5 0"), 0);
    // The block was taken by the line above, so the same command now fails and the reply carries
    // track 5, sector 1.
    EXPECT_EQ(command(d, "B-A 0 5 0"), 65);
    EXPECT_EQ(reply(d), "65,NO BLOCK,05,01\r");
    // The reply only names the block; it is not allocated.
    EXPECT_EQ(vdrive_block_is_free(d->geometry, d->bam, 5, 1), 1);
    EXPECT_EQ(command(d, "B-F 0 5 0"), 0);
    EXPECT_EQ(vdrive_block_is_free(d->geometry, d->bam, 5, 0), 1);
}

TEST_F(VDriveCommand, BlockReadAndWriteMoveABlockThroughABuffer)
{
    vdrive *d = make_drive();
    reply(d);
    ASSERT_EQ(open(d, "#", 3), 0);
    for (const char *t : {"HELLO"}) {
        for (const char *c = t; *c; ++c) {
            // Writing starts at position 1 of the buffer, which leaves byte 0 for the count. The
            // five letters land in bytes 1 to 5.
            vdrive_write_channel(d, static_cast<uint8_t>(*c), 3);
        }
    }
    // B-W stores the count of bytes written in byte 0.
    EXPECT_EQ(command(d, "B-W 3 0 1 0"), 0);
    uint8_t block[256];
    ASSERT_EQ(vdrive_read_block(d, block, 1, 0), 0);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(std::string(block + 1, block + 6), "HELLO");
    // Reading a block takes byte 0 as its length, so the channel ends after five bytes, with 0x40
    // on the last, instead of running through the whole buffer.
    EXPECT_EQ(command(d, "B-R 3 0 1 0"), 0);
    int status = 0;
    const auto bytes = read_all(d, 3, &status);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HELLO");
    EXPECT_EQ(status, 0x40);
}

TEST_F(VDriveCommand, FormatTakesNameAndId)
{
    struct format_case {
        const char *command, *name, *id;
    };
    // A missing id becomes two spaces, a one-letter id is filled with a space, and an empty name
    // becomes a single space.
    for (const format_case &c :
         {format_case{"N:GAMES,X1", "GAMES", "X1"}, format_case{"N:DISK", "DISK", "  "},
          format_case{"N:,Q", " ", "Q "}}) {
        vdrive *d = make_drive(DISK_IMAGE_TYPE_D64, c.command, std::string(c.name) + ".d64");
        // The disk name starts at byte 144 and has 16 places. The unused ones hold 0xA0, which is
        // why the byte after the name is checked too.
        const std::string name(reinterpret_cast<const char *>(d->bam + 144), 16);
        EXPECT_EQ(name.substr(0, std::strlen(c.name)), c.name) << c.command;
        EXPECT_EQ(static_cast<uint8_t>(name[std::strlen(c.name)]), 0xA0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->bam + 162), 2), c.id);
        uint8_t block[256];
        ASSERT_EQ(vdrive_read_block(d, block, 18, 1), 0);
        // Track 0 in the link marks the last block of the chain, and 0xFF says it is used to its
        // end. A new directory is this one block.
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], 0xFF);
    }
}

TEST_F(VDriveCommand, RenameKeepsTheClosedBitAndRefusesClashes)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "OLD", pattern(10)), 0);
    ASSERT_EQ(save(d, "OTHER", pattern(10)), 0);
    reply(d);
    // The new name stands before the equals sign, the old one after it. Here the new name is
    // taken.
    EXPECT_EQ(command(d, "R:OTHER=OLD"), 63);
    reply(d);
    EXPECT_EQ(command(d, "R:NEW=MISSING"), 62);
    reply(d);
    EXPECT_EQ(command(d, "R:NEW,S=OLD"), 0);
    // The option after the new name did not become part of it, as the file is found under NEW.
    ASSERT_EQ(open(d, "NEW,S,R", 2), 0);
    EXPECT_EQ(read_all(d, 2), pattern(10));
    vdrive_close_channel(d, 2);
    // Still closed: validate keeps it.
    EXPECT_EQ(command(d, "V"), 0);
    // Header, two files and the blocks-free line. A file dropped by validate would leave three
    // lines.
    EXPECT_EQ(load(d, "$").size(), 4u * 32);
}

TEST_F(VDriveCommand, CopyJoinsItsSources)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "A", pattern(300)), 0);
    ASSERT_EQ(save(d, "B", pattern(50, 5)), 0);
    reply(d);
    // The join falls inside a block: A fills one block and 46 bytes of the next, and the bytes of
    // B must follow directly.
    EXPECT_EQ(command(d, "C0:AB=0:A,B"), 0);
    auto both = pattern(300);
    const auto b = pattern(50, 5);
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(load(d, "AB"), both);
    reply(d);
    EXPECT_EQ(command(d, "C:X=NONE"), 62);
}

TEST_F(VDriveCommand, ValidateDropsUnclosedFilesAndRebuildsTheBam)
{
    vdrive *d = make_drive();
    ASSERT_EQ(save(d, "KEEP", pattern(1000)), 0);
    // Validate has to come back to this count once the blocks of LOST are released.
    const int free_after_keep = vdrive_blocks_free(d);
    ASSERT_EQ(open(d, "LOST", 1), 0);
    for (uint8_t b : pattern(600)) {
        vdrive_write_channel(d, b, 1);
    }
    // Never closed: its blocks are in the BAM copy only, its entry unclosed.
    d->channels[1] = vdrive_channel{};
    EXPECT_EQ(command(d, "V"), 0);
    EXPECT_EQ(vdrive_blocks_free(d), free_after_keep);
    // Header, KEEP and the blocks-free line.
    EXPECT_EQ(load(d, "$").size(), 3u * 32);
}

TEST_F(VDriveCommand, MemoryReadRepliesWithCode4)
{
    vdrive *d = make_drive();
    reply(d);
    // The address comes low byte first, so this asks for 0x0500. The text contains a zero byte, so
    // it is passed with its length and not as a C string.
    const uint8_t low[] = {'M', '-', 'R', 0x00, 0x05};
    EXPECT_EQ(vdrive_execute_command(d, low, 5), 4);
    EXPECT_EQ(d->channels[15].end, 4);
    EXPECT_EQ(d->channels[15].data[0], 0);
    reply(d);
    // No ROM holds the drive's upper half here.
    const uint8_t rom[] = {'M', '-', 'R', 0x00, 0xC0};
    vdrive_execute_command(d, rom, 5);
    EXPECT_EQ(d->channels[15].data[0], 0x55);
}

struct parse_case {
    const char *name;
    unsigned int secondary;
    // Zero, or the DOS error code. The fields after it are compared only when this is zero.
    int result;
    const char *parsed;
    // Mode is 0 for reading, 1 for writing and 2 for appending, as the rows with W and A show.
    int mode, type, record_length;
};

class DosParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(DosParse, SplitsNameAndOptions)
{
    const parse_case &c = GetParam();
    dos_parse_record p;
    p.name = reinterpret_cast<const uint8_t *>(c.name);
    p.length = static_cast<unsigned int>(std::strlen(c.name));
    p.secondary = c.secondary;
    ASSERT_EQ(dos_parse_name(&p), c.result) << c.name;
    if (c.result != 0) {
        return;
    }
    EXPECT_EQ(p.parsed, c.parsed);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.record_length, c.record_length);
}

// The secondary address can outweigh the text: "FILE,W" reads on channel 0 but writes on channel
// 2. Channel 1 writes a PRG without being told, while other channels write SEQ by default. A drive
// prefix and the replace sign are not part of the parsed name. The record length is the byte after
// L itself, so \x40 gives 64, while 1 and 255 are refused with 51.
INSTANTIATE_TEST_SUITE_P(
    , DosParse,
    ::testing::Values(parse_case{"FILE", 0, 0, "FILE", 0, 0, 0},
                      parse_case{"FILE", 1, 0, "FILE", 1, DOS_FILE_PRG, 0},
                      parse_case{"0:FILE,S,W", 2, 0, "FILE", 1, DOS_FILE_SEQ, 0},
                      parse_case{"FILE,W", 2, 0, "FILE", 1, DOS_FILE_SEQ, 0},
                      parse_case{"FILE,P,A", 3, 0, "FILE", 2, DOS_FILE_PRG, 0},
                      parse_case{"FILE,W", 0, 0, "FILE", 0, 0, 0},
                      parse_case{"@0:FILE", 1, 0, "FILE", 1, DOS_FILE_PRG, 0},
                      parse_case{"$", 0, 0, "", 0, 0, 0}, parse_case{"$0:A*", 0, 0, "A*", 0, 0, 0},
                      parse_case{"REC,L,\x40", 2, 0, "REC", 0, DOS_FILE_REL, 64},
                      parse_case{"REC,L,\x01", 2, 51, "", 0, 0, 0},
                      parse_case{"REC,L,\xFF", 2, 51, "", 0, 0, 0},
                      parse_case{"FILE,", 2, 31, "", 0, 0, 0},
                      parse_case{"FILE,A,X", 2, 31, "", 0, 0, 0},
                      parse_case{"", 2, 34, "", 0, 0, 0}));

TEST(DosNames, MatchingWithWildcardsAndTheFillByte)
{
    // The matcher gets no lengths, so both sides must be filled up to the full name size. That is
    // what makes ABC differ from ABCD.
    auto padded = [](const char *s) {
        return dos_name_padded(reinterpret_cast<const uint8_t *>(s),
                               static_cast<int>(std::strlen(s)));
    };
    struct match_case {
        const char *pattern, *name;
        int match;
    } cases[] = {{"ABC", "ABC", 1}, {"ABC", "ABCD", 0}, {"AB*", "ABCD", 1}, {"*", "X", 1},
                 {"A?C", "AXC", 1}, {"A?C", "AXD", 0},  {"ABCD", "ABC", 0}};
    for (const match_case &c : cases) {
        const std::string p = padded(c.pattern), n = padded(c.name);
        EXPECT_EQ(dos_name_matches(reinterpret_cast<const uint8_t *>(p.data()),
                                   reinterpret_cast<const uint8_t *>(n.data())),
                  c.match)
            << c.pattern << " " << c.name;
    }
    // Only the given number of bytes is searched, so the star in third place is not seen with a
    // length of 2.
    EXPECT_EQ(dos_name_has_wildcards(reinterpret_cast<const uint8_t *>("AB*"), 2), 0);
    EXPECT_EQ(dos_name_has_wildcards(reinterpret_cast<const uint8_t *>("AB*"), 3), 1);
    EXPECT_STREQ(dos_error_text(42), "UNKNOWN ERROR NUMBER");
    EXPECT_STREQ(dos_file_type_name(4), "REL");
    // A type without a name gives a null pointer, unlike an unknown error number, which still gets
    // a text.
    EXPECT_EQ(dos_file_type_name(6), nullptr);
}

}  // namespace
