// The "mps803" driver: byte sequences against the dot lines that the
// printer's rules draw with the test character ROM
// (tests/roms/mps803charset.s), and the page that the test KERNAL
// tests/roms/printkernal.s prints, which the system tests compare with the
// program's own page file.
#include "storage/printer/drv_mps803.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/resources.h"
#include "support/printer_fixture.h"
#include "video/palette.h"

namespace {

// 80 characters of 6 dots each.
constexpr int WIDTH = 480;
constexpr int ROWS = 7;
constexpr int PAGE_HEIGHT = 594;

// Read once, at the first call, and shared by the tests. SetUp checks the size, 512 glyphs of 7
// bytes, before a test indexes it.
const std::vector<uint8_t> &charset()
{
    static const std::vector<uint8_t> bytes =
        read_bytes(TAVO_BINARY_DIR "/tests/roms/mps803charset.bin");
    return bytes;
}

// One printed line: its dots, and whether it was printed in bit-image mode
// (no empty rows after it).
struct dot_line {
    // A fresh line is blank at full width, which is not the same as the empty strings that stand
    // for the gap after a text line.
    std::vector<std::string> rows = std::vector<std::string>(ROWS, std::string(WIDTH, ' '));
    bool bit_image = false;

    // Columns past the right edge are dropped, which is how a glyph at column 478 keeps only its
    // first two columns. The row is not checked and must be 0 to 6. An unset dot writes a space,
    // so a later glyph overwrites what was there.
    void dot(int column, int row, bool on)
    {
        if (column < WIDTH) {
            rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = on ? '*' : ' ';
        }
    }
    // Row r of glyph g is byte 7g + r, its columns bits 7 down to 2.
    dot_line &glyph(int g, int column, bool twice = false, bool reverse = false)
    {
        for (int r = 0; r < ROWS; r++) {
            const uint8_t bits = charset()[static_cast<size_t>(7 * g + r)];
            for (int k = 0; k < 6; k++) {
                // Comparing with reverse flips the dot when reverse is on, so an empty glyph
                // column becomes a solid one.
                const bool on = (((bits >> (7 - k)) & 1) != 0) != reverse;
                // Double width sets two neighbouring dots per glyph column, so the glyph takes 12
                // columns and the next one starts at column + 12.
                if (twice) {
                    dot(column + 2 * k, r, on);
                    dot(column + 2 * k + 1, r, on);
                } else {
                    dot(column + k, r, on);
                }
            }
        }
        // Returning the line lets a test chain its glyphs and images in the order they are
        // printed.
        return *this;
    }
    // A bit-image byte: row r is bit 6 - r.
    dot_line &bits(int column, uint8_t byte)
    {
        for (int r = 0; r < ROWS; r++) {
            // Bit 7 draws nothing: 0x81 sets only row 6, from bit 0, and 128 is a blank column.
            dot(column, r, (byte >> (6 - r)) & 1);
        }
        return *this;
    }
    // Marks a line that was printed while the bit image was still on. A line whose image was ended
    // by 15 or 14 before the 13 counts as text and keeps its gap.
    dot_line &in_bit_image()
    {
        bit_image = true;
        return *this;
    }
};

// What the driver hands its output for these lines: seven rows of dots
// each, then three empty rows after a text line.
std::vector<std::string> rows_of(const std::vector<dot_line> &lines)
{
    std::vector<std::string> rows;
    for (const dot_line &l : lines) {
        rows.insert(rows.end(), l.rows.begin(), l.rows.end());
        if (!l.bit_image) {
            rows.insert(rows.end(), 3, "");
        }
    }
    return rows;
}

// Splits the captured output at code 10. The last row must be empty, because the output has to end
// with a line end; it is then removed, so no output at all gives no rows.
std::vector<std::string> rows_of(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> rows(1);
    for (uint8_t b : bytes) {
        if (b == 10) {
            rows.emplace_back();
        } else {
            rows.back() += static_cast<char>(b);
        }
    }
    EXPECT_EQ(rows.back(), "") << "the output ends with a row";
    rows.pop_back();
    return rows;
}

// Makes rows readable in a failure message: trailing blanks are cut and a bar shows where the row
// ends.
std::string seen(const std::vector<std::string> &rows)
{
    std::string text;
    for (const std::string &r : rows) {
        const size_t end = r.find_last_not_of(' ');
        text += (end == std::string::npos ? "" : r.substr(0, end + 1)) + "|\n";
    }
    return text;
}

class Mps803 : public PrinterFixture {
protected:
    // The driver and its output are chosen before settle(), which already prints a job through
    // them.
    void SetUp() override
    {
        PrinterFixture::SetUp();
        ASSERT_EQ(charset().size(), 3584u) << "test character ROM not assembled";
        ASSERT_EQ(resource_set_value("Printer4Driver", "mps803"), 0);
        ASSERT_EQ(resource_set_value("Printer4Output", "capture"), 0);
        settle();
    }

    // The printer keeps its modes from job to job: normal width, no
    // reverse, the first character set, no bit image, an empty line.
    static void settle()
    {
        // Pending arguments or a repeat count take the first bytes.
        print(0, {15, 15, 15, 15, 146, 17, 13});
        // The closing 13 prints a line of its own, which must not count as output of the test.
        capture.bytes[0].clear();
    }

    // Index 0 is the printer that the Printer4 resources set up, index 1 that of Printer5. A
    // failed assertion leaves only this helper, so the calling test goes on.
    static void print(int secondary, const std::vector<uint8_t> &bytes)
    {
        ASSERT_EQ(driver_select_open(0, secondary), 0);
        for (uint8_t b : bytes) {
            ASSERT_EQ(driver_select_putc(0, secondary, b), 0);
        }
        ASSERT_EQ(driver_select_close(0, secondary), 0);
    }
};

dot_line eighty_a()
{
    dot_line l;
    // The last glyph starts at 6 * 79 = 474 and ends at column 479, the edge of the line.
    for (int i = 0; i < 80; i++) {
        l.glyph('A', 6 * i);
    }
    return l;
}

std::vector<uint8_t> with_line_end(std::vector<uint8_t> bytes)
{
    bytes.push_back(13);
    return bytes;
}

TEST_F(Mps803, BytesDrawTheDotsOfThePrintersRules)
{
    struct mps_case {
        const char *what;
        int secondary;
        std::vector<uint8_t> bytes;
        // The lines expected on paper, in print order, including blank ones that a 13 prints.
        std::vector<dot_line> lines;
    };
    // Positions in the cases: 16 with "10" is 10 * 6 = column 60, and 'x' with '3' reads as 03,
    // column 18. After 27, 16 the two bytes are high and low: 1, 44 is 256 + 44 = 300. Glyph 321
    // is 'A' of the second set, 256 + 65. The number after 26 counts the extra copies, so two
    // columns with a 3 fill (1 + 3) * 2 = 8 columns and the next 'A' starts at 8.
    const mps_case cases[] = {
        {"80 characters fill the line, the 81st prints it first",
         0,
         with_line_end(std::vector<uint8_t>(81, 'A')),
         {eighty_a(), dot_line().glyph('A', 0)}},
        {"16 with two digits moves to a character column",
         0,
         {16, '1', '0', 'A', 13},
         {dot_line().glyph('A', 60)}},
        {"a position argument that is no digit counts 0",
         0,
         {16, 'x', '3', 'A', 13},
         {dot_line().glyph('A', 18)}},
        {"escape, 16 and two bytes move to a dot column",
         0,
         {27, 16, 1, 44, 'A', 13},
         {dot_line().glyph('A', 300)}},
        {"an escape before another byte is dropped", 0, {27, 'A', 13}, {dot_line().glyph('A', 0)}},
        {"a repeat of two columns three times, then 15 ends the bit image",
         0,
         {8, 26, 3, 255, 128, 15, 'A', 13},
         {dot_line().bits(0, 255).bits(2, 255).bits(4, 255).bits(6, 255).glyph('A', 8)}},
        {"in bit-image mode other bytes below 128 are ignored and lines touch",
         0,
         {8, 0xFF, 'A', 0x81, 13, 0xC1, 10},
         {dot_line().bits(0, 0xFF).bits(1, 0x81).in_bit_image(),
          dot_line().bits(0, 0xC1).in_bit_image()}},
        {"14 repeats a bit image, ends it and doubles the width",
         0,
         {8, 26, 1, 0xFF, 14, 'H', 15, 'H', 13},
         {dot_line().bits(0, 0xFF).bits(1, 0xFF).glyph('H', 2, true).glyph('H', 14)}},
        {"secondary address 7 prints the second set until 13",
         7,
         {'A', 'I', 13, 'A', 13},
         {dot_line().glyph(321, 0).glyph(329, 6), dot_line().glyph('A', 0)}},
        {"145 starts the second set, 17 ends it",
         0,
         {'A', 145, 'A', 17, 'A', 13},
         {dot_line().glyph('A', 0).glyph(321, 6).glyph('A', 12)}},
        {"a glyph at column 478 draws 478-479 only, the next byte prints the line",
         0,
         {27, 16, 1, 222, '@', 'A', 13},
         {dot_line().glyph('@', 478), dot_line().glyph('A', 0)}},
        {"a repeat copies only columns on the line; the full line prints before the 13",
         0,
         {27, 16, 1, 220, 8, 26, 2, 0xFF, 0xC1, 15, 13},
         {dot_line().bits(476, 0xFF).bits(477, 0xC1).bits(478, 0xFF).bits(479, 0xC1), dot_line()}},
        {"reverse",
         0,
         {18, 'I', ' ', 146, 'I', 13},
         {dot_line().glyph('I', 0, false, true).glyph(' ', 6, false, true).glyph('I', 12)}},
    };
    for (const mps_case &c : cases) {
        SCOPED_TRACE(c.what);
        print(c.secondary, c.bytes);
        const std::vector<std::string> got = rows_of(capture.bytes[0]);
        const std::vector<std::string> want = rows_of(c.lines);
        EXPECT_EQ(got, want) << "got:\n" << seen(got) << "want:\n" << seen(want);
        // Modes outlive the job, so without this a case that ends in bit-image or second-set mode
        // would change the next one. It also empties the capture.
        settle();
    }
}

TEST_F(Mps803, AJobGetsThePageGeometryAndColours)
{
    ASSERT_EQ(driver_select_open(0, 0), 0);
    // The geometry is what the driver handed the output when the job opened; no byte needs to be
    // printed first.
    const page_geometry &g = capture.geometry[0];
    EXPECT_EQ(g.width, 480);
    EXPECT_EQ(g.height, 594);
    EXPECT_EQ(g.dpi_x, 72);
    EXPECT_EQ(g.dpi_y, 72);
    ASSERT_NE(g.palette, nullptr);
    ASSERT_EQ(g.palette->num_entries, 2u);
    EXPECT_STREQ(g.palette->entries[0].name, "Black");
    // The OR is 0 only if all three components are 0; the AND below is 0xFF only if all three are
    // 0xFF.
    EXPECT_EQ(g.palette->entries[0].red | g.palette->entries[0].green | g.palette->entries[0].blue,
              0);
    EXPECT_STREQ(g.palette->entries[1].name, "White");
    EXPECT_EQ(g.palette->entries[1].red & g.palette->entries[1].green & g.palette->entries[1].blue,
              0xFF);
    uint8_t byte = 0;
    EXPECT_EQ(driver_select_getc(0, 0, &byte), 0);
    EXPECT_EQ(byte, 0x42) << "read from the output";
    EXPECT_EQ(driver_select_flush(0, 0), 0);
    EXPECT_EQ(printer_send_formfeed(0), 0);
    EXPECT_EQ(driver_select_close(0, 0), 0);
    // With nothing in the line buffer, neither the flush, the form feed nor the close may produce
    // a dot row.
    EXPECT_TRUE(capture.bytes[0].empty());
}

TEST_F(Mps803, ThePrintersStatesAreTheirOwn)
{
    ASSERT_EQ(resource_set_value("Printer5Driver", "mps803"), 0);
    ASSERT_EQ(resource_set_value("Printer5Output", "capture"), 0);
    ASSERT_EQ(driver_select_open(0, 0), 0);
    ASSERT_EQ(driver_select_open(1, 0), 0);
    // No 13 follows, so printer 4 holds a reversed "A" in its line while printer 5 prints. If the
    // two shared a buffer or the reverse mode, the next two checks would fail.
    for (uint8_t b : std::vector<uint8_t>{18, 'A'}) {
        driver_select_putc(0, 0, b);
    }
    for (uint8_t b : std::vector<uint8_t>{'A', 13}) {
        driver_select_putc(1, 0, b);
    }
    EXPECT_TRUE(capture.bytes[0].empty());
    EXPECT_EQ(rows_of(capture.bytes[1]), rows_of({dot_line().glyph('A', 0)}));
    driver_select_putc(0, 0, 13);
    EXPECT_EQ(rows_of(capture.bytes[0]), rows_of({dot_line().glyph('A', 0, false, true)}));
    driver_select_close(0, 0);
    driver_select_close(1, 0);
    // Printer 4 was left in reverse mode; printer 5 never left its defaults.
    settle();
}

// Takes the character set and palette away from the printer only. charset() still reads the built
// ROM, so the size check in SetUp passes.
class Mps803WithoutItsFiles : public Mps803 {
protected:
    bool with_charset() const override { return false; }
    bool with_palette() const override { return false; }
};

TEST_F(Mps803WithoutItsFiles, BitImagesStillPrintAndPagesAreBlackOnWhite)
{
    const std::string log = log_text();
    EXPECT_NE(log.find("MPS-803: Error - Could not load MPS-803 charset 'mps803'."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("MPS-803: Error - Cannot load palette file `mps803.tpl'."),
              std::string::npos);
    // Without a character set "A" draws nothing but still takes its six columns, which puts the
    // image column at 6.
    print(0, {'A', 8, 0xFF, 13});
    EXPECT_EQ(rows_of(capture.bytes[0]), rows_of({dot_line().bits(6, 0xFF).in_bit_image()}));
    settle();

    // The same driver now writes a page file, so that the colours used without a palette file can
    // be read back.
    ASSERT_EQ(resource_set_value("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", dir_.file("page").c_str()), 0);
    print(0, {8, 0xFF, 13});
    const printed_page page = read_page(dir_.file("page01.bmp"));
    ASSERT_TRUE(page.valid);
    EXPECT_EQ(page.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    // 0xFF sets bit 6, the top row, so the first row of the page has one dot at column 0.
    EXPECT_EQ(page.rows[0], "*" + std::string(WIDTH - 1, ' '));
    settle();
}

// What tests/roms/printkernal.s sends on unit 4, secondary address 7.
const std::vector<uint8_t> kernal_stream = {
    72, 73, 17, 72, 16, '2', '0', 73, 14,   72,   15,   18, 73, 146,
    13, 27, 16, 1,  44, 8,   26,  3,  0xFF, 0xC1, 0xAA, 15, 13,
};

// The page it prints: the text line with the second set's "h" and "i",
// then "H", an "I" at character column 20, a double-width "H" and a
// reversed "I"; the bit-image line at dot column 300 with its three columns
// repeated three times.
std::vector<std::string> kernal_page_rows()
{
    dot_line text;
    // The job starts in the second set, so 72 and 73 are glyphs 256 + 72 = 328 and 329. Code 17
    // then returns to the first set. The column argument "20" gives 20 * 6 = 120.
    text.glyph(328, 0).glyph(329, 6).glyph('H', 12).glyph('I', 120);
    // The double-width "H" takes 12 columns from 126, so the reversed "I" starts at 138.
    text.glyph('H', 126, true).glyph('I', 138, false, true);
    dot_line image;
    // The original and three repeats make four copies of three columns, 300 to 311.
    for (int copy = 0; copy < 4; copy++) {
        image.bits(300 + 3 * copy, 0xFF).bits(301 + 3 * copy, 0xC1).bits(302 + 3 * copy, 0xAA);
    }
    std::vector<std::string> rows = rows_of({text, image});
    // The gap rows come as empty strings, but a page image needs rows of equal width and a fixed
    // number of them.
    for (std::string &r : rows) {
        r.resize(WIDTH, ' ');
    }
    rows.resize(PAGE_HEIGHT, std::string(WIDTH, ' '));
    return rows;
}

TEST_F(Mps803, TheTestKernalsPageIsTheCommittedOne)
{
    const std::vector<uint8_t> rom = read_bytes(TAVO_BINARY_DIR "/tests/roms/printkernal.bin");
    ASSERT_EQ(rom.size(), 8192u) << "test KERNAL printkernal.bin not assembled";
    // The byte at offset 0x1000 is the length of the stream, which starts right behind it.
    const std::vector<uint8_t> stream(rom.begin() + 0x1001, rom.begin() + 0x1001 + rom[0x1000]);
    EXPECT_EQ(stream, kernal_stream) << "the stream of tests/roms/printkernal.s";

    // One expected page serves two comparisons: with the file the system tests use and with what
    // the driver writes here. A change to the drawing rules therefore needs the model and the
    // committed file changed together.
    const std::vector<uint8_t> expected = page_bmp(kernal_page_rows(), 2834);
    EXPECT_EQ(read_bytes(TAVO_SOURCE_DIR "/tests/system/printer_page01.bmp"), expected)
        << "tests/system/printer_page01.bmp";

    ASSERT_EQ(resource_set_value("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", dir_.file("page").c_str()), 0);
    print(7, kernal_stream);
    EXPECT_EQ(read_bytes(dir_.file("page01.bmp")), expected);
    // The stream fills a small part of one page, so no second file may be started.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("page02.bmp")));
}

}  // namespace
