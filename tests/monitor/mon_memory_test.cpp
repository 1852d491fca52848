// The memory commands: displays in every radix, fill, move, compare, hunt
// and data lists, banks, the screen and the I/O areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "monitor/monitor.h"
#include "services/monwin.h"
#include "support/monitor_doubles.h"

namespace {

// Types monitor command lines into a test machine and checks the printed text together with the
// bytes and the dot address left behind. A test plants bytes through ram(), passes a line to run()
// and compares the result. Lines of one test build on each other, since memory, labels and the dot
// address carry over from one run() to the next, so their order matters. Tests that depend on rows
// and columns call use_console first, because the display derives its row width and default length
// from the pane.
class MonitorMemory : public ::testing::Test {
protected:
    std::string run(const std::string &line) { return monitor.run(line); }
    uint8_t *ram() { return monitor.computer.ram; }
    // Copies the bytes out, so a later command does not alter the result. The range does not wrap:
    // from + count must stay inside the array.
    std::vector<uint8_t> bytes(uint16_t from, size_t count)
    {
        return std::vector<uint8_t>(ram() + from, ram() + from + count);
    }
    // The address of a member is passed, not that of a local, so the record still exists when a
    // later run() needs the pane size.
    void use_console(unsigned int columns, unsigned int rows)
    {
        console = {columns, rows, 0, nullptr};
        mon_set_console(&console);
    }

    monitor_setup monitor;
    console_record console = {};
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". An empty part would count the length of the text plus one.
size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(MonitorMemory, HexRowsFitTheConsoleAndShowTheirCharacters)
{
    use_console(80, 25);
    for (int i = 0; i < 16; ++i) {
        // The values $01 to $10 are all control codes, so the whole character column of the first
        // row must be dots.
        ram()[0x1000 + i] = static_cast<uint8_t>(i + 1);
    }
    ram()[0x1010] = 'A';
    ram()[0x1011] = 'z';
    ram()[0x1012] = 0x7F;
    const std::string out = run("m 1000");
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              ">C:1000  01 02 03 04  05 06 07 08  09 0a 0b 0c  0d 0e 0f 10   ................\n");
    EXPECT_NE(
        out.find(">C:1010  41 7a 7f 00  00 00 00 00  00 00 00 00  00 00 00 00   Az.............."),
        std::string::npos);
    // 9 rows of 16 bytes: 144 bytes; the dot follows.
    EXPECT_EQ(count_of(out, "\n"), 9u);
    // The ninth row starts at $1000 + 8 * 16 = $1080.
    EXPECT_NE(out.find(">C:1080 "), std::string::npos);
    EXPECT_EQ(mon_dot_address(MON_SPACE_COMPUTER), mon_new_addr(MON_SPACE_COMPUTER, 0x1090));
    // Without an address the display goes on from the dot that the first one left.
    EXPECT_EQ(run("m").substr(0, 9), ">C:1090  ");
}

TEST_F(MonitorMemory, RangesWrapInsideTheirSpaceAndEndWithBlanks)
{
    use_console(80, 25);
    ram()[0xFFFF] = 0xAB;
    ram()[0x0000] = 0xCD;
    // The drive holds another byte at $0000, so a wrap that ran on into a different memory space
    // would print ee instead of cd.
    monitor.unit8().ram[0x0000] = 0xEE;
    // $FFF8 to $FFFF are 8 bytes and $0000 to $0007 another 8, exactly one row.
    EXPECT_EQ(run("m fff8 0007"),
              ">C:fff8  00 00 00 00  00 00 00 ab  cd 00 00 00  00 00 00 00   ................\n");
    // Cells past the end are blanks, their group gaps kept.
    EXPECT_EQ(run("m 1000 1004"),
              ">C:1000  00 00 00 00  00 " + std::string(11 * 3 + 2, ' ') + "  .....\n");
}

TEST_F(MonitorMemory, EveryRadixHasItsCellsAndRowWidth)
{
    use_console(80, 25);
    // $41 is 65 in decimal, 101 in octal and 01000001 in binary. $05 shows the padding: blanks in
    // decimal, zeros in octal and binary.
    ram()[0x1000] = 0x41;
    ram()[0x1001] = 0x05;
    struct row {
        const char *line;
        std::string first_row;
    };
    // Two cells of each row are filled and the rest are blanks: 10 of 12 cells at 4 characters, or
    // 2 of 4 cells at 9 characters.
    const row rows[] = {
        // Decimal and octal: (80 - 12) / 5 = 13, so 12 a row.
        {"m D 1000 1001", ">C:1000  65   5 " + std::string(10 * 4, ' ') + "  A.\n"},
        {"m O 1000 1001", ">C:1000 101 005 " + std::string(10 * 4, ' ') + "  A.\n"},
        // Binary: (80 - 12) / 10 = 6, so 4 a row.
        {"m B 1000 1001", ">C:1000 01000001 00000101 " + std::string(2 * 9, ' ') + "  A.\n"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(run(r.line), r.first_row) << r.line;
    }
    // Text: 40 a row, 128 bytes by default, no character column.
    for (int i = 0; i < 128; ++i) {
        // The text display prints $41 to $5A as small letters, while the character column of m
        // shows the same $41 as A.
        ram()[0x2000 + i] = 'A' + i % 26;
    }
    const std::string text = run("i 2000");
    // 128 bytes at 40 a row make three full rows and one of 8.
    EXPECT_EQ(count_of(text, "\n"), 4u);
    // The 49 characters are the 8 of the address, 40 of text (26 letters, then a to n) and the
    // newline.
    EXPECT_EQ(text.substr(0, 49), ">C:2000 abcdefghijklmnopqrstuvwxyzabcdefghijklmn\n");
}

TEST_F(MonitorMemory, WithoutAConsolePaneOneRowIsShown)
{
    const std::string out = run("m 1000");
    EXPECT_EQ(count_of(out, "\n"), 1u);
    EXPECT_EQ(out.substr(0, 9), ">C:1000  ");
}

TEST_F(MonitorMemory, CharacterAndSpriteBlocks)
{
    // Each bit is one cell, the highest first: $81 gives *......* and $FF eight stars.
    ram()[0x3000] = 0x81;
    ram()[0x3001] = 0xFF;
    const std::string chars = run("mc 3000");
    EXPECT_EQ(chars.substr(0, 34), ">C:3000 *......*\n>C:3001 ********\n");
    EXPECT_EQ(count_of(chars, "\n"), 9u);
    const std::string sprite = run("ms 3000");
    // A sprite row joins three bytes, here $81, $FF and $00, into 24 cells; with the address and
    // the newline that is 33 characters.
    EXPECT_EQ(sprite.substr(0, 33), ">C:3000 *......*********........\n");
    EXPECT_EQ(count_of(sprite, ">C:"), 21u);
    // 21 rows of 3 bytes are 63 = $3F bytes, so the dot stops one short of $3040.
    EXPECT_EQ(mon_dot_address(MON_SPACE_COMPUTER), mon_new_addr(MON_SPACE_COMPUTER, 0x303F));
}

TEST_F(MonitorMemory, FillEnterMoveCompareAndHunt)
{
    EXPECT_EQ(run("f 1000 1004 1 2"), "");
    // The two-byte pattern repeats and is cut off in its third round. The sixth byte lies past the
    // range and must stay 0.
    EXPECT_EQ(bytes(0x1000, 6), (std::vector<uint8_t>{1, 2, 1, 2, 1, 0}));
    // A value above $FF takes two bytes, low byte first: 300 is stored as 00 03.
    EXPECT_EQ(run("> 2000 \"AB\" 300"), "");
    EXPECT_EQ(bytes(0x2000, 5), (std::vector<uint8_t>{0x41, 0x42, 0x00, 0x03, 0x00}));

    EXPECT_EQ(run("c 1000 1004 2000"),
              "$1000 $2000: 01 41\n$1001 $2001: 02 42\n$1002 $2002: 01 00\n"
              "$1003 $2003: 02 03\n$1004 $2004: 01 00\n");

    // Overlapping moves, upwards and downwards.
    for (int i = 0; i < 8; ++i) {
        ram()[0x4000 + i] = static_cast<uint8_t>(i + 1);
    }
    // The target overlaps the source from above, so the copy has to start at the end; going
    // upwards it would read bytes already overwritten and leave 1 2 1 2 1 2 1 2.
    run("t 4000 4005 4002");
    EXPECT_EQ(bytes(0x4000, 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6}));
    // Here the target lies below, and the copy has to start at the beginning for the same reason.
    run("t 4002 4007 4000");
    EXPECT_EQ(bytes(0x4000, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 5, 6}));

    // A range exactly as long as the data still matches.
    EXPECT_EQ(run("h 2000 2001 \"AB\""), "2000\n");
    // Memory holds 1 2 1 2 1 0: the 1 at $1004 is followed by 0 and is no match.
    EXPECT_EQ(run("h 1000 1010 1 2"), "1000\n1002\n");
    // Two bytes of data cannot fit a range of one.
    EXPECT_EQ(run("h 2000 2000 \"AB\""), "Invalid range.\n");
    // The data list is used up: a fill without one writes nothing.
    EXPECT_EQ(run("h 1000 1010 5"), "");
}

TEST_F(MonitorMemory, ADataListOverTheBufferIsRefusedWhole)
{
    // The range spans $201 = 513 bytes, so only the length of the list can be the reason for the
    // refusal.
    std::string line = "f 1000 1200";
    for (int i = 0; i < 257; ++i) {
        line += " 7";
    }
    EXPECT_EQ(run(line), "Data list too long: at most 256 bytes.\n");
    EXPECT_EQ(ram()[0x1000], 0);
    // If the refused list left anything behind, a 7 would show up in this fill.
    run("f 1000 1001 9");
    EXPECT_EQ(bytes(0x1000, 2), (std::vector<uint8_t>{9, 9}));
}

TEST_F(MonitorMemory, AddressOperandsAreChecked)
{
    EXPECT_EQ(run("m 10000").substr(0, 30), "ERROR -- Address too large:\n  ");
    EXPECT_EQ(run("m .nolabel").substr(0, 35), "ERROR -- Found an undefined label.\n");
    run("al 1234 .here");
    // Naming the label as start and end makes a range of one byte.
    EXPECT_EQ(run("m .here .here").substr(0, 9), ">C:1234  ");
    monitor.computer.regs.pc = 0x4321;
    EXPECT_EQ(run("m .PC .PC").substr(0, 9), ">C:4321  ");
}

TEST_F(MonitorMemory, DriveSpacesReachTheirUnitOrSaySoOnce)
{
    monitor.unit8().ram[0x0010] = 0x99;
    EXPECT_EQ(run("m 8:0010 0010").substr(0, 12), ">8:0010  99 ");
    // The end address has no prefix and takes the space of the start.
    run("f 8:0000 0002 aa");
    EXPECT_EQ(monitor.unit8().ram[0x0002], 0xAA);
    EXPECT_EQ(ram()[0x0002], 0x00);

    monitor_setup no_drives(false, false);
    EXPECT_EQ(no_drives.run("m 8:0000"), "True drive emulation not supported for this machine.\n");
    // Three bytes were to be filled, yet the message comes once, not once per byte.
    EXPECT_EQ(no_drives.run("f 8:0000 0002 aa"),
              "True drive emulation not supported for this machine.\n"
              "Invalid start address\n");
}

// The index of a name is its bank number, and nullptr ends the list. At namespace scope the
// lambdas below can use it without a capture.
const char *bank_names[] = {"default", "cpu", "ram", "rom", "io", "cart", nullptr};

TEST_F(MonitorMemory, BanksAreListedAndSelectedByName)
{
    EXPECT_EQ(run("bank"), "Banks not available in this memspace\n");
    monitor.computer.iface.get_bank_list = []() { return bank_names; };
    monitor.computer.iface.get_bank_from_name = [](const char *name) {
        for (int i = 0; bank_names[i] != nullptr; ++i) {
            if (std::string(bank_names[i]) == name) {
                return i;
            }
        }
        return -1;
    };
    EXPECT_EQ(run("bank"), "Available banks (some may be equivalent to others):\n"
                           "default\tcpu\tram\trom\tio\tcart\t\n");
    EXPECT_EQ(run("bank rom"), "");
    EXPECT_EQ(monitor.computer.iface.current_bank, 3);
    EXPECT_EQ(run("bank c: io"), "");
    EXPECT_EQ(monitor.computer.iface.current_bank, 4);
    EXPECT_EQ(run("bank flash"), "Unknown bank name `flash'\n");
    // A failed selection keeps the bank chosen before.
    EXPECT_EQ(monitor.computer.iface.current_bank, 4);
}

TEST_F(MonitorMemory, ScreenAndIoAreas)
{
    monitor.doubles.screen_base = 0x0400;
    monitor.doubles.screen_rows = 2;
    monitor.doubles.screen_columns = 3;
    // These are screen codes, not ASCII: $01 is a, $08 is h and $09 is i.
    const uint8_t codes[] = {0x08, 0x09, 0x20, 0x01, 0x31, 0x2E};
    for (int i = 0; i < 6; ++i) {
        ram()[0x0400 + i] = codes[i];
    }
    // Three columns split the six codes into two rows; the blank that ends the first row is kept.
    EXPECT_EQ(run("sc"), "hi \na1.\n");

    monitor.computer.iface.get_io_areas = [](void *) {
        std::vector<mon_io_area> list;
        mon_add_io_area(list, "CIA1", 0xDC00, 0xDC03);
        mon_add_io_area(list, "CIA2", 0xDD00, 0xDD00);
        return list;
    };
    ram()[0xDC01] = 0x7F;
    const std::string io = run("io");
    EXPECT_EQ(io.substr(0, 6), "CIA1:\n");
    EXPECT_NE(io.find(">C:dc00  00 7f 00 00"), std::string::npos);
    EXPECT_NE(io.find("CIA2:\n>C:dd00  00 "), std::string::npos);
}

}  // namespace
