// The file-system device as the KERNAL reaches it through the serial traps:
// the command channel, LOAD and SAVE of raw, P00 and tape-image files, the
// "$" listing, and DOS commands, on unit 8 serving a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "storage/fsdevice/fsdevice.h"
#include "storage/fsdevice/fsdevice_fixture.h"
#include "storage/petscii.h"

namespace {

using bytes = std::vector<uint8_t>;

// Repeats after 256 bytes and not sooner, since 7 is odd, so a lost, doubled or swapped byte shows
// in a comparison. Two patterns with the same seed differ in length alone: pattern(3) is 1, 8, 15
// and begins every longer one.
bytes pattern(size_t n, int seed = 1)
{
    bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return v;
}

// The range must lie within `b`; nothing is checked here.
std::string text_of(const bytes &b, size_t from, size_t length)
{
    return std::string(b.begin() + long(from), b.begin() + long(from + length));
}

// One 32-byte listing line of a file, as the drive builds it.
bytes entry_line(uint16_t blocks, const std::string &cbm_name, const std::string &type)
{
    // Link bytes, then the block count, low byte first, in the place of a BASIC line number.
    bytes line = {0x01, 0x01, uint8_t(blocks), uint8_t(blocks >> 8)};
    // One space for each digit the count is short of four, so the names line up: 2 blocks give
    // three spaces, 300 give one, 1000 give none.
    for (int limit : {10, 100, 1000}) {
        if (blocks < limit) {
            line.push_back(' ');
        }
    }
    line.push_back('"');
    line.insert(line.end(), cbm_name.begin(), cbm_name.end());
    line.push_back('"');
    // The comparison is needed because the sizes are unsigned: 16 minus 26 would wrap to a huge
    // count instead of giving no padding.
    line.insert(line.end(), cbm_name.size() < 16 ? 16 - cbm_name.size() : 0, ' ');
    line.insert(line.end(), type.begin(), type.end());
    // HELLO with 2 blocks has 4 + 3 + 1 + 5 + 1 + 11 + 4 = 29 bytes here, gets two spaces and ends
    // with its 0 as byte 32. A name of more than 16 characters may be past 31 already and then
    // gets no padding at all.
    while (line.size() < 31) {
        line.push_back(' ');
    }
    line.push_back(0);
    return line;
}

TEST_F(FsDevice, TheCommandChannelFirstGivesTheDriverReplyThenOk)
{
    // reply() stops at the first byte with end of file: the whole text
    // means it came with the carriage return.
    EXPECT_EQ(reply(), "73,TAVO FS DRIVER V2.0,00,00\r");
    // Reading the driver text to its end uses it up, and from then on the channel answers OK
    // however often it is read.
    EXPECT_EQ(reply(), "00, OK,00,00\r");
    EXPECT_EQ(reply(), "00, OK,00,00\r");
}

TEST_F(FsDevice, LoadReadsTheHostFileWithEndOfFileOnItsLastByte)
{
    const bytes hello = pattern(600);
    write_bytes((root / "hello").string(), hello);
    uint8_t st = 0;
    // Unshifted PETSCII letters stand for lower-case letters on the host, so HELLO opens "hello".
    EXPECT_EQ(load("HELLO", &st), hello);
    EXPECT_EQ(st, 0x40);
    // The driver text was never read in this test, so the OK shows that the successful LOAD
    // replaced it.
    EXPECT_EQ(reply(), "00, OK,00,00\r");
}

TEST_F(FsDevice, LoadOfAMissingFileTimesOutWithFileNotFound)
{
    // Takes the driver text off the channel first, so that the reply below can only come from the
    // LOAD.
    reply();
    uint8_t st = 0;
    EXPECT_TRUE(load("MISSING", &st).empty());
    // Masked, because the test makes no claim about the other status bits.
    EXPECT_EQ(st & 0x02, 0x02);
    EXPECT_EQ(reply(), "62,FILE NOT FOUND,00,00\r");
}

TEST_F(FsDevice, LoadStarLoadsTheFirstRegularFile)
{
    // A directory that also fits "*" and must be passed over, whatever place the host gives it in
    // its listing.
    std::filesystem::create_directories(root / "adir");
    const bytes hello = pattern(40);
    write_bytes((root / "hello").string(), hello);
    uint8_t st = 0;
    EXPECT_EQ(load("*", &st), hello);
    EXPECT_EQ(st, 0x40);
}

TEST_F(FsDevice, AnEmptyFileEndsAtOnceAndReadsAfterTheEndGive199)
{
    write_bytes((root / "empty").string(), {});
    ASSERT_EQ(open("EMPTY", 0), 0);
    uint8_t st = 0;
    // The protocol has no way to say "no data" without a byte, so an empty file still delivers
    // one, with end of file set on it. Its value is not checked.
    EXPECT_TRUE(read_channel(0, &st).size() == 1);
    EXPECT_EQ(st, 0x40);
    // Addresses the same channel again without a new OPEN, which works because the channel is
    // still open after its end.
    atn(talk(8));
    atn(0x60);
    mem_store(0x90, 0);
    // $C7 is the 199 of the test's name. Receive is called directly to look at this one byte and
    // its status.
    EXPECT_EQ(receive(), 0xC7);
    EXPECT_EQ(status(), 0x40);
    atn(0x5F);
    close(0);
}

TEST_F(FsDevice, TheListingHasAHeaderALineAFileAndBlocksFree)
{
    write_bytes((root / "hello").string(), pattern(300));
    write_bytes((root / "empty").string(), {});
    write_bytes((root / "PROG.P00").string(), p00_file("GAME", pattern(1000)));
    std::filesystem::create_directories(root / "sub");
    const std::string long_name = "a-name-longer-than-sixteen";
    write_bytes((root / long_name).string(), pattern(10));
    // OPEN and a separate read instead of load(), which would close the channel; the end of this
    // test reads on after the last byte.
    ASSERT_EQ(open("$", 0), 0);
    uint8_t st = 0;
    const bytes listing = read_channel(0, &st);
    EXPECT_EQ(st, 0x40);

    // Header: load address $0401, link, line 0, reverse on, the directory
    // name in PETSCII padded to 16 characters, "TAVO".
    const std::string name = fsdevice_get_path(8);
    std::string petscii = name;
    // Translates each character and pads with spaces up to 16. A longer path is not cut, so the
    // header's length depends on the scratch directory, and everything below counts from
    // header.size().
    for (char &c : petscii) {
        c = char(petscii_from_ascii_char(uint8_t(c)));
    }
    while (petscii.size() < 16) {
        petscii += ' ';
    }
    bytes header = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, '"'};
    header.insert(header.end(), petscii.begin(), petscii.end());
    for (char c : std::string("\" TAVO ")) {
        header.push_back(uint8_t(c));
    }
    header.push_back(0);
    // An ASSERT, because the next line would run past the end of a shorter listing.
    ASSERT_GE(listing.size(), header.size());
    EXPECT_EQ(bytes(listing.begin(), listing.begin() + long(header.size())), header);

    // Entries in the host's order, each ended by its 0 byte.
    std::vector<bytes> lines;
    size_t at = header.size();
    // The blocks-free line is 32 bytes long, so the loop stops when no more than that is left.
    while (at < listing.size() && listing.size() - at > 32) {
        // The search for the end of the line starts behind link and line number, since the high
        // byte of a small block count is 0 itself.
        size_t end = at + 4;
        while (end < listing.size() && listing[end] != 0) {
            ++end;
        }
        lines.emplace_back(listing.begin() + long(at), listing.begin() + long(end + 1));
        at = end + 1;
    }
    // Empty files are marked with "*" before the type and count 0 blocks, and a directory counts 0
    // as well. GAME's count includes the P00 header: 1000 + 26 = 1026 bytes need a fifth block,
    // while 1000 would fit into four.
    std::vector<bytes> expected = {
        entry_line(2, "HELLO", " PRG"),
        entry_line(0, "EMPTY", "*PRG"),
        entry_line(5, "GAME", " PRG"),
        entry_line(0, "SUB", " DIR"),
    };
    // The name's 26 characters are neither cut nor padded, so this line has 4 + 3 + 1 + 26 + 1 + 4
    // + 1 = 40 bytes. That is why the lines are split at their 0 byte and not at fixed distances.
    bytes long_line = entry_line(1, "A-NAME-LONGER-THAN-SIXTEEN", " PRG");
    expected.push_back(long_line);
    // Together with the search below this rules out extra lines without demanding an order, as the
    // host decides in which order it lists files.
    EXPECT_EQ(lines.size(), expected.size());
    for (const bytes &line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << text_of(line, 4, line.size() - 5);
    }

    bytes blocks_free = {0x01, 0x01, 0x00, 0x00};
    for (char c : std::string("BLOCKS FREE.")) {
        blocks_free.push_back(uint8_t(c));
    }
    // 4 + 12 + 13 + 3 = 32 bytes. The last three zeros end the line and, as a zero link, the BASIC
    // program that a listing is.
    blocks_free.insert(blocks_free.end(), 13, ' ');
    blocks_free.insert(blocks_free.end(), 3, 0);
    ASSERT_EQ(listing.size() - at, 32u);
    EXPECT_EQ(bytes(listing.begin() + long(at), listing.end()), blocks_free);

    // After the end: 199 with end of file.
    atn(talk(8));
    atn(0x60);
    mem_store(0x90, 0);
    EXPECT_EQ(receive(), 0xC7);
    EXPECT_EQ(status(), 0x40);
    atn(0x5F);
    close(0);
}

// The entries of a listing, without header and blocks-free line.
std::vector<std::string> entry_names(const bytes &listing)
{
    // Collects the text between the quotes of each entry. The listing must be complete, with
    // header and blocks-free line, because the sizes are subtracted unsigned and would wrap for a
    // shorter one.
    std::vector<std::string> names;
    // After the load address, the header's link and line number.
    size_t at = 6;
    while (at < listing.size() && listing[at] != 0) {
        ++at;
    }
    // Steps over the 0 that ends the header, to the link of the first entry.
    ++at;
    while (listing.size() - at > 32) {
        // Link and line number are skipped, since a block count of 34 would have the value of a
        // quote.
        size_t first = at + 4;
        while (listing[first] != '"') {
            ++first;
        }
        const size_t last = size_t(
            std::find(listing.begin() + long(first) + 1, listing.end(), '"') - listing.begin());
        names.push_back(text_of(listing, first + 1, last - first - 1));
        // Searched from the closing quote on, which lies behind the line number and its zero high
        // byte.
        at =
            size_t(std::find(listing.begin() + long(last), listing.end(), 0) - listing.begin()) + 1;
    }
    // Sorted, so that callers can compare with a fixed list whatever order the host gives.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FsDevice, ListingsTakeAPatternADirectoryAndTheFormatKeys)
{
    write_bytes((root / "hello").string(), pattern(3));
    write_bytes((root / "help").string(), pattern(3));
    write_bytes((root / "other").string(), pattern(3));
    write_bytes((root / "PROG.P00").string(), p00_file("HEAP", pattern(3)));
    std::filesystem::create_directories(root / "sub");
    write_bytes((root / "sub" / "inner").string(), pattern(3));
    uint8_t st = 0;
    // HEAP is the name in the P00 header and the host file is called PROG.P00, so the pattern is
    // applied to the CBM name. A pattern without wildcards that names a directory lists that
    // directory, as the SUB case shows.
    EXPECT_EQ(entry_names(load("$:HE*", &st)), (std::vector<std::string>{"HEAP", "HELLO", "HELP"}));
    EXPECT_EQ(entry_names(load("$:HE?P", &st)), (std::vector<std::string>{"HEAP", "HELP"}));
    EXPECT_EQ(entry_names(load("$:SUB", &st)), (std::vector<std::string>{"INNER"}));
    EXPECT_EQ(entry_names(load("$:SUB/I*", &st)), (std::vector<std::string>{"INNER"}));
    // Shifted letters name no host directory: the lower-case name does.
    EXPECT_EQ(entry_names(load("$:\xD3\xD5\xC2", &st)), (std::vector<std::string>{"INNER"}));
    // With raw files hidden only the P00 file remains, and the subdirectory is left out too.
    ASSERT_EQ(resource_set_value("FSDevice8HideCBMFiles", 1), 0);
    EXPECT_EQ(entry_names(load("$", &st)), (std::vector<std::string>{"HEAP"}));
    // Switched back before the next key is tried, as raw files have to be visible for it.
    ASSERT_EQ(resource_set_value("FSDevice8HideCBMFiles", 0), 0);
    // Without conversion the P00 file is listed as a plain host file under its host name. The
    // expected literal is split before "00" because those digits would otherwise extend the \xD0
    // escape.
    ASSERT_EQ(resource_set_value("FSDevice8ConvertP00", 0), 0);
    // Upper-case host letters are shifted PETSCII letters.
    EXPECT_EQ(entry_names(load("$:\xD0*", &st)), (std::vector<std::string>{"\xD0\xD2\xCF\xC7.\xD0"
                                                                           "00"}));
}

TEST_F(FsDevice, AListingOnAnotherSecondaryAddressIsRefused)
{
    reply();
    // On secondary address 0 the same name opens a listing; on 2 the open itself reports the
    // timeout and the reason is left on the command channel.
    EXPECT_EQ(open("$", 2) & 0x02, 0x02);
    EXPECT_EQ(reply(), "60,WRITE FILE OPEN,00,00\r");
}

TEST_F(FsDevice, LoadOfATapeImageGivesItsFirstProgramWithItsLoadAddress)
{
    const bytes program = pattern(500);
    // The second round leaves record 0 empty, so the program is found only by looking for the
    // first used record and not by taking the first one.
    for (bool first_empty : {false, true}) {
        write_bytes((root / "game.t64").string(), t64_image("GAME", 0x0801, program, first_empty));
        // The image stores the load address in the directory record and not in front of the data.
        // A LOAD must deliver it as two leading bytes, $01 and $08 for $0801, so 502 bytes come
        // from a 500-byte program.
        bytes expected(2 + program.size());
        expected[0] = 0x01;
        expected[1] = 0x08;
        std::copy(program.begin(), program.end(), expected.begin() + 2);
        uint8_t st = 0;
        EXPECT_EQ(load("GAME.T64", &st), expected) << first_empty;
        EXPECT_EQ(st, 0x40);
    }
}

TEST_F(FsDevice, SaveWritesAP00FileOrARawFileAsTheKeySays)
{
    const bytes program = pattern(700);
    EXPECT_EQ(save("MY FIRST PROGRAM", program), 0);
    bytes expected = p00_file("MY FIRST PROGRAM", program);
    // P00 is the form used under the default settings. The host name is shortened to 8 characters,
    // and the full name survives in the header, which is what lets the LOAD below find it.
    EXPECT_EQ(read_bytes((root / "MYFRSTPR.P00").string()), expected);
    uint8_t st = 0;
    EXPECT_EQ(load("MY FIRST PROGRAM", &st), program);

    // With the key off, the host name is the CBM name in lower case and the file holds the data
    // with no header.
    ASSERT_EQ(resource_set_value("FSDevice8SaveP00", 0), 0);
    EXPECT_EQ(save("RAW", program), 0);
    EXPECT_EQ(read_bytes((root / "raw").string()), program);
}

TEST_F(FsDevice, SequentialFilesAppendAndWildcardsAreNoNamesToWrite)
{
    ASSERT_EQ(resource_set_value("FSDevice8SaveP00", 0), 0);
    reply();
    ASSERT_EQ(open("LOG,S,W", 2), 0);
    atn(listen(8));
    // $62 is $60 with secondary address 2, the channel opened above.
    atn(0x62);
    send('A');
    atn(0x3F);
    // The file has to be closed before it is opened again for appending on the same channel.
    close(2);
    ASSERT_EQ(open("LOG,S,A", 2), 0);
    atn(listen(8));
    atn(0x62);
    send('B');
    atn(0x3F);
    close(2);
    EXPECT_EQ(read_bytes((root / "log").string()), (bytes{'A', 'B'}));
    // "log" exists and fits the pattern, yet the open for writing is refused: a wildcard is not
    // resolved to an existing name when writing.
    EXPECT_EQ(open("L*,S,W", 2) & 0x02, 0x02);
    EXPECT_EQ(reply(), "33,SYNTAX ERROR,00,00\r");
}

TEST_F(FsDevice, ScratchRemovesAP00FileAndReportsAMissingOne)
{
    write_bytes((root / "FILE.P00").string(), p00_file("FILE", pattern(10)));
    reply();
    // The name is looked up in the P00 header and the host file FILE.P00 is what disappears. The
    // second scratch finds nothing and says so instead of answering OK.
    EXPECT_EQ(run("S:FILE"), "01,FILES SCRATCHED,00,00\r");
    EXPECT_FALSE(std::filesystem::exists(root / "FILE.P00"));
    EXPECT_EQ(run("S:FILE"), "62,FILE NOT FOUND,00,00\r");
    write_bytes((root / "raw").string(), pattern(10));
    EXPECT_EQ(run("S:RAW"), "01,FILES SCRATCHED,00,00\r");
    EXPECT_FALSE(std::filesystem::exists(root / "raw"));
}

TEST_F(FsDevice, AScratchThatRemovedNothingNeverAnswersOk)
{
    std::filesystem::create_directories(root / "sub");
    write_bytes((root / "raw").string(), pattern(10));
    reply();
    // A directory is no file to scratch.
    EXPECT_EQ(run("S:SUB"), "62,FILE NOT FOUND,00,00\r");
    EXPECT_TRUE(std::filesystem::exists(root / "sub"));
    // Raw files hidden: no host call at all, and an old host error is no
    // answer to this one.
    ASSERT_EQ(resource_set_value("FSDevice8HideCBMFiles", 1), 0);
    // If the answer were taken from errno without a host call, it would be 81,PERMISSION DENIED
    // here.
    errno = EACCES;
    EXPECT_EQ(run("S:RAW"), "62,FILE NOT FOUND,00,00\r");
    EXPECT_TRUE(std::filesystem::exists(root / "raw"));
}

TEST_F(FsDevice, ARefusedScratchAnswersPermissionDenied)
{
#ifndef _WIN32
    // The superuser is not bound by permission bits, so the removal would succeed and the test
    // would prove nothing.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may remove any file";
    }
    std::filesystem::create_directories(root / "ro");
    write_bytes((root / "ro" / "file").string(), pattern(3));
    // On POSIX hosts deleting needs write permission on the directory and not on the file. The
    // file is created first, because afterwards the directory takes no new entries.
    std::filesystem::permissions(root / "ro", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
#else
    std::filesystem::create_directories(root / "ro");
    write_bytes((root / "ro" / "file").string(), pattern(3));
    // On Windows the file itself has to be read-only for a deletion to be refused.
    std::filesystem::permissions(root / "ro" / "file", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
#endif
    reply();
    // The scratch below names the file without a directory, so it depends on the unit having moved
    // into "ro".
    ASSERT_EQ(run("CD:RO"), "00, OK,00,00\r");
    EXPECT_EQ(run("S:FILE"), "81,PERMISSION DENIED,00,00\r");
    EXPECT_TRUE(std::filesystem::exists(root / "ro" / "file"));
    // Gives the permissions back, so that the scratch tree can be deleted after the test.
    std::filesystem::permissions(root / "ro", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(root / "ro" / "file", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(FsDevice, RenameAnswersWithTheHostFileLayersResults)
{
    write_bytes((root / "old").string(), pattern(5));
    write_bytes((root / "taken").string(), pattern(6));
    reply();
    // The new name stands before the "=" and the old one behind it. The next row uses the file
    // under its new name, so the order of the rows counts.
    EXPECT_EQ(run("R:NEW=OLD"), "00, OK,00,00\r");
    EXPECT_EQ(read_bytes((root / "new").string()), pattern(5));
    EXPECT_EQ(run("R:TAKEN=NEW"), "63,FILE EXISTS,00,00\r");
    EXPECT_EQ(run("R:X=MISSING"), "62,FILE NOT FOUND,00,00\r");
    // A missing "=", an empty new name and an empty old name are all syntax errors, found before
    // any file is touched.
    EXPECT_EQ(run("R:NOEQUALS"), "30,SYNTAX ERROR,00,00\r");
    EXPECT_EQ(run("R:=NEW"), "30,SYNTAX ERROR,00,00\r");
    EXPECT_EQ(run("R:NEW="), "30,SYNTAX ERROR,00,00\r");
    // The refused rename had a 5-byte source, so the 6 bytes here show that the target was not
    // replaced.
    EXPECT_EQ(read_bytes((root / "taken").string()), pattern(6));
}

TEST_F(FsDevice, ALongCommandAnswersSyntaxError)
{
    reply();
    // 259 bytes are one too many: the status reports it and the reply is 32. 258 bytes are still
    // accepted as a command and fail with 30 because no command looks like that.
    EXPECT_EQ(command(std::string(259, 'X')) & 0x02, 0x02);
    EXPECT_EQ(reply(), "32,SYNTAX ERROR,00,00\r");
    EXPECT_EQ(run(std::string(258, 'X')), "30,SYNTAX ERROR,00,00\r");
}

// One command and the exact reply expected for it, carriage return included.
struct command_case {
    const char *command;
    const char *reply;
};

TEST_F(FsDevice, DirectoryCommandsAnswerWithTheirCodes)
{
    write_bytes((root / "file").string(), pattern(3));
    // The rows run in order on one device and build on each other. MD:NEW succeeds once and then
    // finds its directory. "/:MADE,1234,C" creates a directory, "/:MADE" enters it, "CD\x5F" goes
    // back up, and only then can RD:MADE remove it. The same "CD\x5F" is refused earlier, while
    // the unit is still at its root.
    const command_case cases[] = {
        {"CD", "30,SYNTAX ERROR,00,00\r"},
        {"CD:", "30,SYNTAX ERROR,00,00\r"},
        {"MD", "30,SYNTAX ERROR,00,00\r"},
        {"RD", "30,SYNTAX ERROR,00,00\r"},
        {"/", "30,SYNTAX ERROR,00,00\r"},
        {"/:", "30,SYNTAX ERROR,00,00\r"},
        {"CD:MISSING", "62,FILE NOT FOUND,00,00\r"},
        {"CD:FILE", "62,FILE NOT FOUND,00,00\r"},
        {"CD\x5F", "62,FILE NOT FOUND,00,00\r"},
        {"MD:NEW", "00, OK,00,00\r"},
        {"MD:NEW", "63,FILE EXISTS,00,00\r"},
        {"MD:MISSING/NEW", "62,FILE NOT FOUND,00,00\r"},
        {"/:MADE,1234,C", "00, OK,00,00\r"},
        {"/:OTHER,12,C", "30,SYNTAX ERROR,00,00\r"},
        {"/:OTHER,1234,X", "30,SYNTAX ERROR,00,00\r"},
        {"/:MADE", "00, OK,00,00\r"},
        {"CD\x5F", "00, OK,00,00\r"},
        {"RD:MADE", "00, OK,00,00\r"},
        {"RD:MADE", "80,DIRECTORY NOT EMPTY,00,00\r"},
        {"RD:.", "62,FILE NOT FOUND,00,00\r"},
        {"UI", "73,TAVO FS DRIVER V2.0,00,00\r"},
        {"V", "30,SYNTAX ERROR,00,00\r"},
        {"S", "30,SYNTAX ERROR,00,00\r"},
        {"S:", "30,SYNTAX ERROR,00,00\r"},
    };
    reply();
    for (const command_case &c : cases) {
        // One run() per row, so each reply is read to its end before the next command is sent.
        EXPECT_EQ(run(c.command), c.reply) << c.command;
    }
    EXPECT_TRUE(std::filesystem::is_directory(root / "new"));
    EXPECT_FALSE(std::filesystem::exists(root / "made"));
    // The two refused "/:OTHER" commands must not leave a directory behind.
    EXPECT_FALSE(std::filesystem::exists(root / "other"));
}

TEST_F(FsDevice, CdMovesTheUnitWithinItsRootAndNotTheProcess)
{
    std::filesystem::create_directories(root / "sub");
    write_bytes((root / "sub" / "inner").string(), pattern(8));
    reply();
    EXPECT_EQ(run("CD:SUB"), "00, OK,00,00\r");
    // The resource itself follows the CD, so a reader of FSDevice8Dir sees the unit's current
    // directory and not its root.
    EXPECT_EQ(key_dir(), (root / "sub").string());
    uint8_t st = 0;
    EXPECT_EQ(load("INNER", &st), pattern(8));
    EXPECT_EQ(run("CD:.."), "00, OK,00,00\r");
    EXPECT_EQ(run("CD:SUB"), "00, OK,00,00\r");
    // $5F, the left arrow in PETSCII, goes up one directory like "..". At the root the next one is
    // refused and the resource stays as it is. The root is therefore remembered apart from the
    // resource, which had pointed to "sub" in between.
    EXPECT_EQ(run("CD\x5F"), "00, OK,00,00\r");
    EXPECT_EQ(key_dir(), root.string());
    EXPECT_EQ(run("CD\x5F"), "62,FILE NOT FOUND,00,00\r");
    EXPECT_EQ(key_dir(), root.string());
    // Set from outside, the directory is a new root.
    ASSERT_EQ(resource_set_value("FSDevice8Dir", (root / "sub").string().c_str()), 0);
    // The parent of "sub" was the root a moment ago. Setting the resource made "sub" the new
    // limit, so the way up is closed.
    EXPECT_EQ(run("CD\x5F"), "62,FILE NOT FOUND,00,00\r");
}

// Each row is refused and leaves the scratch tree as it was; the file "x"
// and the directory holding "b" lie beside the root.
struct confinement_case {
    const char *what;
    // Selects the helper that sends `text`: open(), load(), command() or save().
    enum { OPEN, LOAD, COMMAND, SAVE_RAW } kind;
    std::string text;
    const char *reply;
};

TEST_F(FsDevice, NothingAProgramSendsReachesAHostFileOutsideTheRoot)
{
    // These files exist outside the root, so a "not found" for ../X or ../B comes from the
    // confinement and not from a missing file. The "b" inside gives the outward rename a valid
    // source, which leaves its target as the reason for the refusal.
    write_bytes((dir.path() / "x").string(), {'X'});
    write_bytes((dir.path() / "b").string(), {'B'});
    write_bytes((root / "b").string(), {'b'});
    std::filesystem::create_directories(root / "sub");
    // An absolute path in PETSCII, so that it reaches the host unchanged.
    std::string absolute = (dir.path() / "made").string();
    for (char &c : absolute) {
        c = char(petscii_from_ascii_char(uint8_t(c)));
    }
    // Reading, listing and directory commands answer 62 for a path that leaves the root, while
    // opens for writing and saves answer 63. "SUB/../../X" passes through an existing directory
    // first, so checking the start of the path alone would not catch it.
    std::vector<confinement_case> cases = {
        {"open", confinement_case::OPEN, "../X", "62,FILE NOT FOUND,00,00\r"},
        {"open to write", confinement_case::OPEN, "../X,S,W", "63,FILE EXISTS,00,00\r"},
        {"load", confinement_case::LOAD, "../X", "62,FILE NOT FOUND,00,00\r"},
        {"load through sub", confinement_case::LOAD, "SUB/../../X", "62,FILE NOT FOUND,00,00\r"},
        {"listing", confinement_case::LOAD, "$:../*", "62,FILE NOT FOUND,00,00\r"},
        {"listing of the parent", confinement_case::LOAD, "$:..", "62,FILE NOT FOUND,00,00\r"},
        {"md", confinement_case::COMMAND, "MD:../X", "62,FILE NOT FOUND,00,00\r"},
        {"md absolute", confinement_case::COMMAND, "MD:" + absolute, "62,FILE NOT FOUND,00,00\r"},
        {"rd", confinement_case::COMMAND, "RD:..", "62,FILE NOT FOUND,00,00\r"},
        {"cd", confinement_case::COMMAND, "CD:../..", "62,FILE NOT FOUND,00,00\r"},
        {"cd absolute", confinement_case::COMMAND, "CD:/", "62,FILE NOT FOUND,00,00\r"},
        {"partition", confinement_case::COMMAND, "/:..", "62,FILE NOT FOUND,00,00\r"},
        {"partition create", confinement_case::COMMAND, "/:../MADE,1234,C",
         "62,FILE NOT FOUND,00,00\r"},
        {"scratch", confinement_case::COMMAND, "S:../X", "62,FILE NOT FOUND,00,00\r"},
        {"rename out", confinement_case::COMMAND, "R:../A=B", "62,FILE NOT FOUND,00,00\r"},
        {"rename in", confinement_case::COMMAND, "R:A=../B", "62,FILE NOT FOUND,00,00\r"},
        {"raw save", confinement_case::SAVE_RAW, "../X", "63,FILE EXISTS,00,00\r"},
        {"raw save of the parent", confinement_case::SAVE_RAW, "..", "63,FILE EXISTS,00,00\r"},
        // $DC is "\\" on the host.
        {"windows separator", confinement_case::LOAD, "..\xDCX", "62,FILE NOT FOUND,00,00\r"},
        {"windows cd", confinement_case::COMMAND, "CD:..\xDC..", "62,FILE NOT FOUND,00,00\r"},
        {"device name", confinement_case::LOAD, "CON", "62,FILE NOT FOUND,00,00\r"},
    };
#ifdef _WIN32
    // Names that are fine files on POSIX hosts.
    cases.push_back({"md on this drive", confinement_case::COMMAND, "MD:\xDCMADE",
                     "62,FILE NOT FOUND,00,00\r"});
    cases.push_back({"device save", confinement_case::SAVE_RAW, "NUL", "63,FILE EXISTS,00,00\r"});
    cases.push_back(
        {"device save", confinement_case::SAVE_RAW, "AUX.TXT", "63,FILE EXISTS,00,00\r"});
#endif
    // With raw saving the name sent by the program is used as the host name. A P00 save would
    // shorten it and drop the dots and slashes.
    ASSERT_EQ(resource_set_value("FSDevice8SaveP00", 0), 0);
    // Taken once everything is set up and before the first row, so one snapshot serves for all
    // rows.
    const auto before = tree();
    const std::string key = key_dir();
    reply();
    for (const confinement_case &c : cases) {
        uint8_t st = 0;
        switch (c.kind) {
        case confinement_case::OPEN:
            EXPECT_EQ(open(c.text, 2) & 0x02, 0x02) << c.what;
            // Sent even though the open was refused, so that channel 2 is free for the next row.
            close(2);
            break;
        case confinement_case::LOAD:
            EXPECT_TRUE(load(c.text, &st).empty()) << c.what;
            EXPECT_EQ(st & 0x02, 0x02) << c.what;
            break;
        case confinement_case::COMMAND:
            // The status is ignored, because the reply checked below tells more.
            command(c.text);
            break;
        case confinement_case::SAVE_RAW:
            save(c.text, {1, 2, 3});
            break;
        }
        // Reading the reply also clears it for the next row.
        EXPECT_EQ(reply(), c.reply) << c.what;
        // Compares the whole scratch tree, so a file created, changed or removed on either side of
        // the root is noticed. The resource is checked as well, since a CD leaves no trace in the
        // tree.
        EXPECT_EQ(tree(), before) << c.what;
        EXPECT_EQ(key_dir(), key) << c.what;
    }
}

TEST_F(FsDevice, MemoryReadAnswersWithTheDriveBytes)
{
    reply();
    // The length is given because the command contains a zero byte, where a C string would end.
    // Behind "M-R" come the address, low byte first, and the count: 3 bytes from $1000.
    command(std::string("M-R\x00\x10\x03", 6));
    // A memory read answers with the bare bytes, without a code, text or carriage return.
    EXPECT_EQ(reply(), std::string(3, '\0'));
    // No drive ROM is loaded: its bytes read as $55.
    command(std::string("M-R\x00\xC0\x02", 6));
    EXPECT_EQ(reply(), "\x55\x55");
    // Once the data has been read, the channel goes back to the ordinary OK.
    EXPECT_EQ(reply(), "00, OK,00,00\r");
}

TEST_F(FsDevice, UnitsShareTheChannelsOfOneSecondaryAddress)
{
    ASSERT_EQ(resource_set_value("FSDevice9Dir", root.string().c_str()), 0);
    write_bytes((root / "hello").string(), pattern(20));
    ASSERT_EQ(open("HELLO", 2, 8), 0);
    // Same file and same secondary address, but another unit. The open fails because channel 2 is
    // held by unit 8; after unit 8's close the same call succeeds.
    EXPECT_EQ(open("HELLO", 2, 9) & 0x02, 0x02);
    // Unit 9's failed open closes its own channel, not unit 8's file.
    uint8_t st = 0;
    EXPECT_EQ(read_channel(2, &st, 8), pattern(20));
    EXPECT_EQ(st, 0x40);
    close(2, 8);
    EXPECT_EQ(open("HELLO", 2, 9), 0);
    close(2, 9);
}

TEST_F(FsDevice, AListingOrTapeImageHeldOnAChannelKeepsItFromAnotherUnit)
{
    ASSERT_EQ(resource_set_value("FSDevice9Dir", root.string().c_str()), 0);
    write_bytes((root / "hello").string(), pattern(20));
    write_bytes((root / "game.t64").string(), t64_image("GAME", 0x1000, pattern(30)));
    // Neither a listing nor a tape image is read as a plain host file, but each has to mark its
    // channel as used all the same. Otherwise unit 9's open would take over secondary address 0.
    for (const char *held : {"$", "GAME.T64"}) {
        ASSERT_EQ(open(held, 0, 8), 0) << held;
        EXPECT_EQ(open("HELLO", 0, 9) & 0x02, 0x02) << held;
        uint8_t st = 0;
        // Unit 8 must still be able to read to a regular end of file after the refused open.
        EXPECT_FALSE(read_channel(0, &st, 8).empty()) << held;
        EXPECT_EQ(st, 0x40) << held;
        close(0, 8);
    }
}

TEST_F(FsDevice, AUnitSwitchedToTheVirtualDriveKeepsItsChannels)
{
    write_bytes((root / "hello").string(), pattern(20));
    ASSERT_EQ(open("HELLO", 2, 8), 0);
    // The device is switched away and back while the file is open. Reading all 20 bytes afterwards
    // shows that neither switch closed the channel or moved its position.
    ASSERT_EQ(resource_set_value("FileSystemDevice8", 0), 0);
    ASSERT_EQ(resource_set_value("FileSystemDevice8", 1), 0);
    uint8_t st = 0;
    EXPECT_EQ(read_channel(2, &st, 8), pattern(20));
    close(2, 8);
}

}  // namespace
