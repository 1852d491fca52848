// The "nl10" driver: byte streams against the dot rows that a model built
// here from the printer's rules draws with the test ROM
// (tests/roms/nl10rom.s), the paper feed counted in rows, the commands'
// warnings, and the page that the test KERNAL tests/roms/nl10kernal.s
// prints, which the system test compares with the program's page file.
#include "storage/printer/drv_nl10.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/resources.h"
#include "services/storage.h"
#include "services/userport.h"
#include "storage/printer/interface_userport.h"
#include "support/printer_fixture.h"

namespace {

// Text runs from dot 16 to dot 2416, 80 pica characters of 30 dots, which leaves 16 dots on either
// side.
constexpr int WIDTH = 2432;
// Tall enough for the largest character: at size 4 with double strike the lowest stamp is centred
// on row 4 * (3 + 4 * 8) + 2 + 1 = 143 and reaches row 144, the last one.
constexpr int BAND = 145;
constexpr int PAGE = 3172;

// Loaded at the first call and kept for the whole run, so the pointers that draft() returns into
// it stay valid. SetUp checks the size before a test reads a glyph.
const std::vector<uint8_t> &rom()
{
    static const std::vector<uint8_t> bytes = read_bytes(TAVO_BINARY_DIR "/tests/roms/nl10rom.bin");
    return bytes;
}

// A draft glyph is 12 bytes: a header byte, then 11 columns with the top pin in bit 7.
const uint8_t *draft(int g) { return &rom()[static_cast<size_t>(12 * g)]; }

// An NLQ glyph of set A or B as the ROM holds glyphs 0-128.
std::vector<uint8_t> nlq(int g, bool set_b = false)
{
    // The 47 bytes of a glyph lie in two tables: the header and 23 columns at first, the other 23
    // columns at last. Both tables step by 24 bytes per glyph. For 'A' of set A that is 0x0960 +
    // 24 * 65 = 0x0F78 and 0x2191 + 24 * 65 = 0x27A9. Set B starts 129 * 24 bytes after set A in
    // both.
    const size_t first = set_b ? 0x1578 : 0x0960, last = set_b ? 0x2DA9 : 0x2191;
    std::vector<uint8_t> glyph(rom().begin() + static_cast<long>(first + 24 * g),
                               rom().begin() + static_cast<long>(first + 24 * g + 24));
    glyph.insert(glyph.end(), rom().begin() + static_cast<long>(last + 24 * g),
                 rom().begin() + static_cast<long>(last + 24 * g + 23));
    return glyph;
}

// The dot rows below the paper's position, drawn with the printer's stamps;
// as a page, the band's rows begin at the origin.
struct band_model {
    std::vector<std::string> rows;
    // Added to the row after clipping, so a page-high model can be drawn line by line with the
    // same band coordinates by moving the origin down. The rows must reach at least origin + BAND.
    int origin = 0;

    explicit band_model(int height = BAND)
        : rows(static_cast<size_t>(height), std::string(WIDTH, ' '))
    {
    }
    // Dots outside the paper's width or the band are dropped, so stamps and images may run over an
    // edge. Dots are only ever added; nothing drawn later can clear one.
    void mark(int x, int r)
    {
        if (x >= 0 && x < WIDTH && r >= 0 && r < BAND) {
            rows[static_cast<size_t>(origin + r)][static_cast<size_t>(x)] = '*';
        }
    }
    // A pin's mark is a cross of five dots, so it touches the columns and rows next to its centre.
    void plus(int x, int r)
    {
        mark(x, r), mark(x - 1, r), mark(x + 1, r), mark(x, r - 1), mark(x, r + 1);
    }
    // The mark for positions between full columns: two dots wide and three rows high, starting at
    // x and not centred on it.
    void narrow(int x, int r)
    {
        for (int dr = -1; dr <= 1; dr++) {
            mark(x, r + dr), mark(x + 1, r + dr);
        }
    }
};

// How a draft glyph is drawn.
struct draft_style {
    // Plain characters are 30 dots wide in pica and 25 in elite. In condensed they are 18 and 17
    // in turn.
    enum grid_kind { PICA, ELITE, CONDENSED } grid = PICA;
    // Enlarges in both directions, while double width below only stretches sideways; the two
    // factors multiply.
    int size = 1;
    bool double_width = false, emphasized = false, double_strike = false, underline = false;
    bool superscript = false, subscript = false;
    // 0 draws the whole glyph, 1 only the upper four pins, 2 only the lower four. The lower half
    // stays at its own height and is not moved up.
    int half = 0;
    int characters = 0;  // since the carriage return
};

// Draws a draft glyph at x and returns the x after it.
int draw_draft(band_model &b, const uint8_t *g, int x, const draft_style &st)
{
    // n is the number of stamps a column gets side by side. h is half of that, 0 for a plain
    // character, and the advances of wide characters are built from it.
    const int n = st.size * (st.double_width ? 2 : 1), h = n / 2;
    // Superscript and subscript halve the distance between pins. Subscript also starts 16 rows
    // lower, so it sits in the lower half of the line.
    const int d = st.superscript || st.subscript ? 2 : 4;
    const int top = st.subscript ? 16 : 0;
    const int from = x;
    for (int j = 0; j < 11; j++) {
        for (int k = 0; k < 8; k++) {
            if (!(g[1 + j] & (0x80 >> k)) || (st.half == 1 && k > 3) || (st.half == 2 && k < 4)) {
                continue;
            }
            // Header bit 7 keeps the glyph on the top eight pin rows; without it the glyph sits
            // one pin lower.
            const int v = (g[0] & 0x80) ? k : k + 1;
            for (int t = 0; t < st.size; t++) {
                for (int m = 0; m <= (st.double_strike ? 1 : 0); m++) {
                    // A dot on this pin would fall on the underline, which the loop at the end
                    // draws, so it is left out here. Only a lowered glyph gets this far down.
                    if (st.underline && v == 8 && t == 0) {
                        continue;
                    }
                    // A plain glyph puts pin row 3 at 4 * 3 + 1 = 13. The 1 leaves room for the
                    // upper arm of the cross at row 0, and double strike stamps again two rows
                    // lower.
                    const int r = top + d * (t + st.size * v) + 2 * m + 1;
                    // Emphasized repeats the dot about half a column to the right. The repeat
                    // therefore has the opposite parity, and a plain glyph uses the other stamp
                    // for it.
                    for (int l = 0; l <= (st.emphasized ? 1 : 0); l++) {
                        for (int u = 0; u < n; u++) {
                            const bool narrow = n == 1 && (j + l) % 2 == 1;
                            switch (st.grid) {
                            case draft_style::CONDENSED:
                                narrow ? b.narrow(x + l - 1, r) : b.plus(x + 3 * u + 2 * l, r);
                                break;
                            case draft_style::ELITE:
                                b.plus(x + 3 * l + 4 * u, r);
                                break;
                            case draft_style::PICA:
                                narrow ? b.narrow(x + 2 * l, r) : b.plus(x + 3 * l + 5 * u, r);
                                break;
                            }
                        }
                    }
                }
            }
        }
        // Plain columns alternate between two step widths, since the printer's grid does not fall
        // on whole dots. Eleven columns add up to 27 dots in pica, 22 in elite and 17 in
        // condensed.
        switch (st.grid) {
        case draft_style::CONDENSED:
            x += n == 1 ? (j % 2 ? 1 : 2) : 3 * h;
            break;
        case draft_style::ELITE:
            x += 2 * n;
            break;
        case draft_style::PICA:
            x += n == 1 ? (j % 2 ? 3 : 2) : 5 * h;
            break;
        }
    }
    // The gap after the glyph brings the width to 30, 25, and 18 or 17 dots. Condensed follows the
    // character count: 18, 17, 18, 17, 18 makes 88 dots for five characters. A wrong count shifts
    // the characters behind it.
    switch (st.grid) {
    case draft_style::CONDENSED:
        x += h + (st.characters % 5 % 2 == 0 ? n : 0);
        break;
    case draft_style::ELITE:
        x += 3 * n;
        break;
    case draft_style::PICA:
        x += 3 * n - h;
        break;
    }
    if (st.underline) {
        for (int c = from; c < x; c++) {
            // The test uses the absolute column and not the offset in the glyph, so the
            // underline's pattern runs on unbroken from one character to the next. For a pica
            // character at 16 the stamps stand at 17, 21 and so on up to 45.
            if (c % 4 == 1) {
                b.narrow(c, top + 8 * st.size * d + 1);
            }
        }
    }
    return x;
}

// Column j, half-pin row 2i from bit 7 - i of byte 1 + j, row 2i + 1 from
// byte 24 + j.
int draw_nlq(band_model &b, const std::vector<uint8_t> &g, int x)
{
    // The two byte groups interlace: a pin's bit in the first group is an even half row, the same
    // bit in the second group the odd half row just below it.
    for (int j = 0; j < 23; j++) {
        for (int l = 0; l < 16; l++) {
            const uint8_t byte = g[static_cast<size_t>((l % 2 ? 24 : 1) + j)];
            if (byte & (0x80 >> (l / 2))) {
                // Half rows are two dots apart. With header bit 7 clear the glyph is one half row
                // lower, so the top bit of the first group lands on row 3 and not on row 1.
                const int r = 1 + 2 * (l + ((g[0] & 0x80) ? 0 : 1));
                (j & 2) ? b.plus(x, r) : b.narrow(x, r);
            }
        }
        // 23 columns with six double steps make 29 dots, and the final 1 gives the 30 of a pica
        // character.
        x += j % 4 == 1 ? 2 : 1;
    }
    return x + 1;
}

int draw_reverse(band_model &b, const uint8_t *g, int x)
{
    // The block has one column more than the glyph because dots are left out in two places, at a
    // glyph dot's own column and at the one after it. Without that the crosses beside it would
    // close the letter's strokes.
    for (int i = 0; i < 12; i++) {
        for (int p = 0; p < 7; p++) {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> p);
            // g[1 + i] is this column and g[i] the one before. Both ends need their guard: at i =
            // 0 the byte before is the header, and at i = 11 there is no further column.
            if ((i <= 10 && (g[1 + i] & bit)) || (i > 0 && (g[i] & bit))) {
                continue;
            }
            // Column 7 gets both stamps.
            if (i % 2 == 0 || i == 7) {
                b.plus(x, 1 + 4 * p);
            }
            if (i % 2 == 1) {
                b.narrow(x, 1 + 4 * p);
            }
        }
        // Six steps of 2 and six of 3 make the block 30 dots wide, so reversed text keeps the pica
        // spacing.
        x += 2 + i % 2;
    }
    return x;
}

// A bit-image column of eight pins, bit 7 on top (bit 0 and seven pins for
// the CBM modes).
void draw_column(band_model &b, int x, uint8_t byte, bool plus, bool cbm = false)
{
    // Seven pins four rows apart cover 28 rows, the line feed in CBM image mode, so images on
    // successive lines meet. Bit 7 is not drawn in those modes. The caller moves x on.
    for (int p = 0; p < (cbm ? 7 : 8); p++) {
        if (cbm ? (byte >> p) & 1 : (byte >> (7 - p)) & 1) {
            plus ? b.plus(x, 1 + 4 * p) : b.narrow(x, 1 + 4 * p);
        }
    }
}

// What follows the last line end is dropped without a check, so rows are counted only once their
// line end has been sent.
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
    rows.pop_back();
    return rows;
}

// Where two pictures differ first, for the failure message.
std::string first_difference(const std::vector<std::string> &got,
                             const std::vector<std::string> &want)
{
    // Runs to the longer picture, so a missing row also counts as a difference. If one row is the
    // start of the other, the column is where the shorter one ends.
    for (size_t r = 0; r < std::max(got.size(), want.size()); r++) {
        const std::string a = r < got.size() ? got[r] : "(none)";
        const std::string b = r < want.size() ? want[r] : "(none)";
        if (a != b) {
            size_t x = 0;
            while (x < a.size() && x < b.size() && a[x] == b[x]) {
                x++;
            }
            return "row " + std::to_string(r) + " column " + std::to_string(x);
        }
    }
    return "none";
}

// Equal dot rows; else where they differ first and what each row holds
// around that column.
testing::AssertionResult same_dots(const std::vector<std::string> &got,
                                   const std::vector<std::string> &want)
{
    if (got == want) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult result = testing::AssertionFailure();
    result << "first difference at " << first_difference(got, want) << "\n";
    int shown = 0;
    // At most six differing rows are shown, since one misplaced glyph can change dozens.
    for (size_t r = 0; r < std::max(got.size(), want.size()) && shown < 6; r++) {
        const std::string a = r < got.size() ? got[r] : "";
        const std::string b = r < want.size() ? want[r] : "";
        if (a != b) {
            size_t x = 0;
            while (x < a.size() && x < b.size() && a[x] == b[x]) {
                x++;
            }
            shown++;
            // Shows 20 dots before the difference for context. The start is limited to the row's
            // length below, because substr throws when it begins past the end, as it would for a
            // missing row.
            const size_t from = x > 20 ? x - 20 : 0;
            result << "row " << r << " from column " << from << "\n  got  |"
                   << a.substr(std::min(from, a.size()), 60) << "|\n  want |"
                   << b.substr(std::min(from, b.size()), 60) << "|\n";
        }
    }
    return result;
}

class Nl10 : public PrinterFixture {
protected:
    void SetUp() override
    {
        // The test ROM is checked first, because the image below is a copy of it and one of its
        // bytes is changed by index.
        ASSERT_EQ(rom().size(), 32768u) << "test ROM nl10rom.bin not assembled";
        if (with_rom()) {
            std::vector<uint8_t> image = rom();
            // Flipping one bit makes the driver call the ROM invalid. The byte lies behind the
            // glyph tables read above, so the glyphs stay as they were.
            image[0x3C7C] ^= wrong_id() ? 1 : 0;
            // The file has to be in place before the base SetUp and the driver choice; by the time
            // a test starts, the result of loading it is already in the log.
            write_bytes(dir_.file("nl10-cbm"), image);
        }
        PrinterFixture::SetUp();
        ASSERT_EQ(resource_set_value("Printer4Driver", "nl10"), 0);
        ASSERT_EQ(resource_set_value("Printer4Output", "capture"), 0);
    }

    virtual bool with_rom() const { return true; }
    virtual bool wrong_id() const { return false; }

    // Opens and closes the driver around the bytes, but modes, the head's position and the dots
    // not yet fed out stay in the printer for the next call.
    static void print(const std::vector<uint8_t> &bytes, int secondary = 0)
    {
        ASSERT_EQ(driver_select_open(0, secondary), 0);
        for (uint8_t b : bytes) {
            ASSERT_EQ(driver_select_putc(0, secondary, b), 0);
        }
        ASSERT_EQ(driver_select_close(0, secondary), 0);
    }

    static std::vector<std::string> rows() { return rows_of(capture.bytes[0]); }

    // The band as the bytes leave it: a form feed emits it whole after the
    // rows fed so far, of which the first two are the page's empty ones.
    static std::vector<std::string> band_after(const std::vector<uint8_t> &bytes, int secondary = 0)
    {
        // Expects the paper at the top of a page; the form feed at the end leaves it there for the
        // next call. Modes that the bytes turn on stay on, so tests either switch them off again
        // or build on them.
        capture.bytes[0].clear();
        // A form feed leaves the head where it was: back to dot column 16.
        std::vector<uint8_t> job = {27, 16, 0, 0};
        job.insert(job.end(), bytes.begin(), bytes.end());
        job.push_back(12);
        print(job, secondary);
        std::vector<std::string> r = rows();
        // If rows had been fed before the call, the page would come out short and the slice below
        // would start at the wrong row. The empty result then makes the caller's comparison fail
        // too.
        if (r.size() != PAGE) {
            ADD_FAILURE() << "a page of " << r.size() << " rows";
            return {};
        }
        return {r.begin() + 2, r.begin() + 2 + BAND};
    }
};

const std::vector<uint8_t> ESC = {27};

// Joins byte sequences. The left side is copied, so constants can be used in several jobs.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- tables ----

TEST(Nl10Tables, PrintableCodesFollowTheirRanges)
{
    // A run of codes with its glyphs, both ends included. With counting set, {97, 122, 0x41} maps
    // 97 to 0x41 and 98 to 0x42.
    struct range {
        int first, last, glyph;
        bool counting;  // glyph + (code - first), else the same glyph for all
    };
    const std::vector<range> common = {
        {0, 31, 0xFF, false},    {128, 159, 0xFF, false}, {32, 63, 32, true},
        {160, 160, 0x20, false}, {224, 224, 0x20, false}, {161, 168, 0xA7, true},
        {225, 232, 0xA7, true},  {170, 191, 0xB0, true},  {234, 254, 0xB0, true},
    };
    // Shared by tables 0 and 2; table 1 has its own glyphs for these codes.
    const std::vector<range> ascii_and_lower = {
        {169, 169, 0xC7, false}, {233, 233, 0xC7, false}, {255, 255, 0x84, false},
        {192, 192, 0x86, false}, {193, 218, 0x41, true},  {219, 223, 0x81, true},
    };
    const std::vector<range> per_table[3] = {
        {{64, 126, 64, true}, {127, 127, 0x20, false}},
        {{64, 91, 64, true},
         {92, 92, 0x06, false},
         {93, 93, 0x5D, false},
         {94, 94, 0x7F, false},
         {95, 95, 0x80, false},
         {96, 127, 0x86, true},
         {169, 169, 0xAF, false},
         {233, 233, 0xAF, false},
         {255, 255, 0xA4, false},
         {192, 223, 0x86, true}},
        {{64, 64, 0x40, false},
         {65, 90, 0x61, true},
         {91, 91, 0x5B, false},
         {92, 92, 0x06, false},
         {93, 93, 0x5D, false},
         {94, 94, 0x7F, false},
         {95, 95, 0x80, false},
         {96, 96, 0x86, false},
         {97, 122, 0x41, true},
         {123, 127, 0x81, true}},
    };
    for (int k = 0; k < 3; k++) {
        // Codes start at -1, so one that no range covers would show up as a mismatch and not pass
        // by chance.
        std::vector<int> want(256, -1);
        std::vector<range> ranges = common;
        if (k != 1) {
            ranges.insert(ranges.end(), ascii_and_lower.begin(), ascii_and_lower.end());
        }
        ranges.insert(ranges.end(), per_table[k].begin(), per_table[k].end());
        for (const range &r : ranges) {
            for (int c = r.first; c <= r.last; c++) {
                want[static_cast<size_t>(c)] = r.glyph + (r.counting ? c - r.first : 0);
            }
        }
        for (int c = 0; c < 256; c++) {
            SCOPED_TRACE("table " + std::to_string(k) + " code " + std::to_string(c));
            EXPECT_EQ(nl10_printable_table[static_cast<size_t>(k)][static_cast<size_t>(c)],
                      want[static_cast<size_t>(c)]);
        }
    }
    // These two entries make "@" print as glyph 0x10 with nationality 2, which later tests rely
    // on.
    EXPECT_EQ(nl10_national_codes[2], 64);
    EXPECT_EQ(nl10_national_table[0][2][2], 0x10);
}

// ---- ROM ----

TEST_F(Nl10, LoadsItsRomAndSaysSo)
{
    EXPECT_NE(log_text().find("NL10: Printer driver initialized."), std::string::npos)
        << log_text();
    EXPECT_EQ(log_text().find("Invalid NL-10 ROM file."), std::string::npos);
}

// Leaves the ROM out of the test's directory. The expected pictures still come from rom(), which
// reads the built file.
class Nl10WithoutRom : public Nl10 {
    bool with_rom() const override { return false; }
};

TEST_F(Nl10WithoutRom, SaysSoAndStillPrintsBitImages)
{
    EXPECT_NE(log_text().find("NL10: Error - Could not load NL-10 ROM file 'nl10-cbm'."),
              std::string::npos)
        << log_text();
    // The blank "A" takes its place.
    band_model want;
    // The letter draws nothing but takes 30 dots, so the image column lands at 16 + 30 = 46.
    draw_column(want, 46, 0xFF, true);
    EXPECT_TRUE(same_dots(band_after({'A', 27, 'K', 1, 0, 0xFF}), want.rows));
}

// Gives the printer a ROM that differs in one bit.
class Nl10WithWrongRom : public Nl10 {
    bool wrong_id() const override { return true; }
};

TEST_F(Nl10WithWrongRom, WarnsAndBuildsItsGlyphsAnyway)
{
    EXPECT_NE(log_text().find("NL10: Warning - Invalid NL-10 ROM file."), std::string::npos)
        << log_text();
    band_model want;
    // The warning does not stop the load: the glyph is the same one that the unchanged ROM gives.
    draw_draft(want, draft('A'), 16, {});
    EXPECT_TRUE(same_dots(band_after({'A'}), want.rows));
}

// ---- paper ----

TEST_F(Nl10, APageIs3172RowsTheFirstTwoEmpty)
{
    print({12});
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), static_cast<size_t>(PAGE));
    EXPECT_EQ(r[0], "");
    EXPECT_EQ(r[1], "");
    // The two top rows are empty strings, while a row of the band without dots is still sent at
    // full width. The tests tell the two kinds apart.
    EXPECT_EQ(r[2], std::string(WIDTH, ' '));
    EXPECT_EQ(capture.geometry[0].width, WIDTH);
    EXPECT_EQ(capture.geometry[0].height, PAGE);
    EXPECT_EQ(capture.geometry[0].dpi_x, 300);
    EXPECT_EQ(capture.geometry[0].dpi_y, 300);
    // The next page starts the same way; the output stays open across jobs.
    capture.bytes[0].clear();
    print({12});
    EXPECT_EQ(rows().size(), static_cast<size_t>(PAGE));
    // print() has opened and closed the driver twice by now, but the output is opened once and
    // kept, since a page can span several jobs.
    EXPECT_EQ(capture.opens, 1);
    EXPECT_EQ(capture.closes, 0);
}

TEST_F(Nl10, FeedsCountStepsFourRowsToThree)
{
    struct feed_case {
        std::vector<uint8_t> bytes;
        size_t rows;  // emitted, the page's two empty ones included
    };
    // A row count is the steps times 4/3, rounded: 1 step is 1 row, 2 are 3, 3 are 4. The normal
    // line of 36 steps gives 48 rows. ESC A counts in units of three steps, so 12 gives 36 again,
    // and ESC 3 takes steps directly: 9 are 12 rows, twice 24.
    const std::vector<feed_case> cases = {
        {{27, 'J', 1}, 2 + 1},   {{27, 'J', 2}, 2 + 3},
        {{27, 'J', 3}, 2 + 4},   {{13}, 2 + 48},
        {{10}, 2 + 48},          {{27, 'A', 12, 10}, 2 + 48},
        {{27, '2', 10}, 2 + 48}, {{27, '1', 10}, 2 + 28},
        {{27, '0', 10}, 2 + 36}, {{27, '3', 9, 10, 10}, 2 + 24},
    };
    for (const feed_case &c : cases) {
        capture.bytes[0].clear();
        print(c.bytes);
        EXPECT_EQ(rows().size(), c.rows) << testing::PrintToString(c.bytes);
        // The next case must start on a new page, or its two empty rows would be missing from the
        // count.
        print({12, 27, '@'});  // back to the page's top, the spacing 36
    }
}

TEST_F(Nl10, CarriageReturnFeedsALineAndReturnsToTheMargin)
{
    capture.bytes[0].clear();
    print({'A', 'A', 13, 'A', 12});
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), static_cast<size_t>(PAGE));
    band_model first, second;
    // The inner call draws first and returns 46, where the second letter starts. This nesting is
    // used for neighbouring letters in the tests below.
    draw_draft(first, draft('A'), draw_draft(first, draft('A'), 16, {}), {});
    draw_draft(second, draft('A'), 16, {});
    // The lowest dot of a plain letter is on row 34, so the first line ends well before the next
    // one starts and the two pictures can simply be joined.
    std::vector<std::string> want(first.rows.begin(), first.rows.begin() + 48);
    want.insert(want.end(), second.rows.begin(), second.rows.end());
    const std::vector<std::string> got(r.begin() + 2, r.begin() + 2 + 48 + BAND);
    EXPECT_TRUE(same_dots(got, want));
}

TEST_F(Nl10, The81stPicaCharacterWraps)
{
    print(std::vector<uint8_t>(81, 'A') + std::vector<uint8_t>{12});
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), static_cast<size_t>(PAGE));
    band_model first, second;
    int x = 16;
    for (int i = 0; i < 80; i++) {
        x = draw_draft(first, draft('A'), x, {});
    }
    // The 80 letters end exactly at the right margin, 16 + 80 * 30, so the 81st is the first that
    // does not fit. It feeds the normal 48 rows and starts at the left margin.
    EXPECT_EQ(x, 2416);
    draw_draft(second, draft('A'), 16, {});
    std::vector<std::string> want(first.rows.begin(), first.rows.begin() + 48);
    want.insert(want.end(), second.rows.begin(), second.rows.end());
    const std::vector<std::string> got(r.begin() + 2, r.begin() + 2 + 48 + BAND);
    EXPECT_TRUE(same_dots(got, want));
}

TEST_F(Nl10, ThePageEndsByItselfAfter3172Rows)
{
    // 70 lines of 48 rows: the page ends within the 66th.
    print(std::vector<uint8_t>(70, 10));
    const std::vector<std::string> r = rows();
    // Must stop the test, because rows up to PAGE + 2 are read below.
    ASSERT_GT(r.size(), static_cast<size_t>(PAGE + 2));
    // A page is 2 empty rows, 66 lines of 48 and 2 more empty rows, 3172 in all. The next page
    // opens with its own two, so four empty rows stand together here.
    EXPECT_EQ(r[PAGE - 2], "");
    EXPECT_EQ(r[PAGE - 1], "");
    EXPECT_EQ(r[PAGE], "");
    EXPECT_EQ(r[PAGE + 1], "");
    EXPECT_EQ(r[PAGE + 2], std::string(WIDTH, ' '));
}

TEST_F(Nl10, AVerticalTabStopBeyondThePageFeedsToItsEnd)
{
    print({27, 'B', 3, 100, 0, 11});
    EXPECT_EQ(rows().size(), 2u + 2 * 48);
    capture.bytes[0].clear();
    print({11});
    EXPECT_EQ(rows().size(), static_cast<size_t>(PAGE - 2 - 2 * 48));
    // No stop above the line: a form feed, then to the first stop.
    capture.bytes[0].clear();
    print({27, 'B', 3, 0, 11, 11});
    EXPECT_EQ(rows().size(), 2u + 2 * 48 + static_cast<size_t>(PAGE - 2 - 2 * 48) + 2 + 2 * 48);
}

TEST_F(Nl10, APerforationSkipEjectsThePage)
{
    // 66 lines of 48 rows a page, the last 6 skipped: the character on
    // line 61 ejects the page (code 147 sets the skip in CBM mode).
    print(std::vector<uint8_t>{147} + std::vector<uint8_t>(60, 10) + std::vector<uint8_t>{'A'});
    // The 60 feeds give 2 + 60 * 48 = 2882 rows; the letter adds the other 290 by ejecting the
    // page before it is drawn.
    EXPECT_EQ(rows().size(), static_cast<size_t>(PAGE));
    capture.bytes[0].clear();
    print({19, 27, 'N', 1});
    // Without a spacing the divisor counts as 1: nothing to eject.
    print({27, '3', 0, 10, 10, 'A', 27, 'A', 0, 10, 'A', 27, '2'});
    // A line feed with spacing 0 moves nothing, so not even the two empty rows of the page come
    // out.
    EXPECT_EQ(rows().size(), 0u);
    // A skip longer than the page ejects once (at line 4 here), not at
    // every byte of the new page's first line.
    print({27, 'N', 200, 'A', 'A', 'A'});
    EXPECT_EQ(rows().size(), static_cast<size_t>(PAGE));
}

// ---- rendering ----

TEST_F(Nl10, DrawsOneGlyphInEveryStyle)
{
    struct style_case {
        const char *what;
        std::vector<uint8_t> setup;
        draft_style style;
    };
    // ESC ! takes a sum of mode bits. In 5 condensed wins over elite, and in 12 emphasized wins
    // and the condensed width is dropped. For ESC h the style holds the enlargement and which half
    // of the glyph is drawn.
    const std::vector<style_case> cases = {
        {"pica", {}, {}},
        {"elite", {27, 'M'}, {draft_style::ELITE}},
        {"condensed", {27, '!', 4}, {draft_style::CONDENSED}},
        {"elite and condensed", {27, '!', 5}, {draft_style::CONDENSED}},
        {"double width", {27, 'W', 1}, {.double_width = true}},
        {"emphasized", {27, 'E'}, {.emphasized = true}},
        {"emphasized condensed is pica", {27, '!', 12}, {.emphasized = true}},
        {"double strike", {27, 'G'}, {.double_strike = true}},
        {"underline", {27, '-', '1'}, {.underline = true}},
        {"superscript", {27, 'S', 0}, {.superscript = true}},
        {"subscript", {27, 'S', '1'}, {.subscript = true}},
        {"ESC h 1", {27, 'h', 1}, {.size = 2}},
        {"ESC h 3", {27, 'h', 3}, {.size = 2, .half = 1}},
        {"ESC h 6", {27, 'h', 6}, {.size = 4, .half = 2}},
    };
    for (const style_case &c : cases) {
        SCOPED_TRACE(c.what);
        // One upper-case and one lower-case letter; ESC ] 1 is needed for the second, since CBM
        // mode gives code 103 another glyph.
        for (int glyph : {'A', 'g'}) {
            band_model want;
            draw_draft(want, draft(glyph), 16, c.style);
            // In ASCII mode code 103 is glyph 103. ESC @ clears the band:
            // it comes first.
            const std::vector<std::string> got =
                band_after(std::vector<uint8_t>{27, '@', 27, ']', 1} + c.setup +
                           std::vector<uint8_t>{static_cast<uint8_t>(glyph)});
            EXPECT_TRUE(same_dots(got, want.rows));
        }
    }
}

TEST_F(Nl10, DrawsNlqCbmReverseAndDownloadedGlyphs)
{
    band_model nlq_a, nlq_b, reverse, glyph150;
    draw_nlq(nlq_a, nlq('A'), 16);
    draw_nlq(nlq_b, nlq('A', true), 16);
    draw_reverse(reverse, draft('A'), 16);
    // NLQ glyph 150 from draft glyph 150 (code 112 in CBM upper case).
    std::vector<uint8_t> made(47, 0);
    made[0] = (draft(150)[0] & 0x80) ? 0xFF : 0;
    for (int c = 0; c < 6; c++) {
        // Columns 0, 2, up to 10 of the draft glyph are each copied to two NLQ columns and into
        // both half-row groups; the odd draft columns are left out. For c = 5 the last index is
        // 46, the end of the 47 bytes.
        for (int at : {4 * c + 1, 4 * c + 3, 4 * c + 24, 4 * c + 26}) {
            made[static_cast<size_t>(at)] = draft(150)[2 * c + 1];
        }
    }
    draw_nlq(glyph150, made, 16);
    // Each NLQ job turns NLQ off again at its end, because the mode would carry over into the next
    // comparison.
    EXPECT_TRUE(same_dots(band_after({27, 'x', 1, 'A', 27, 'x', 0}), nlq_a.rows));
    EXPECT_TRUE(
        same_dots(band_after({27, 'x', '1', 27, '4', 'A', 27, '5', 27, 'x', '0'}), nlq_b.rows));
    EXPECT_TRUE(same_dots(band_after({27, 'x', 1, 112, 27, 'x', 0}), glyph150.rows));
    EXPECT_TRUE(same_dots(band_after({18, 'A', 146}), reverse.rows));
    // If both sets held the same "A", the check of set B above would prove nothing.
    EXPECT_NE(nlq_a.rows, nlq_b.rows);

    // A draft download of "A" with its pin rows swapped, active after ESC % 1 0.
    std::vector<uint8_t> glyph(draft('A'), draft('A') + 12);
    // Only the first and last column change, so the picture differs from the ROM's "A" just enough
    // to show which of the two was used.
    glyph[1] = 0x01, glyph[11] = 0x3e;
    band_model downloaded;
    draw_draft(downloaded, glyph.data(), 16, {});
    // After ESC & 0 come the first and last code and then the 12 bytes for each code between them.
    // The glyph is stored at that point; ESC % 1 0 makes the printer use it.
    const std::vector<uint8_t> download =
        std::vector<uint8_t>{27, '&', 0, 'A', 'A'} + glyph + std::vector<uint8_t>{27, '%', 1, 0};
    EXPECT_TRUE(same_dots(band_after(download + std::vector<uint8_t>{'A'}), downloaded.rows));
    // ESC @ keeps it, ESC % 0 0 goes back to the ROM.
    EXPECT_TRUE(same_dots(band_after({27, '@', 27, '%', 1, 0, 'A'}), downloaded.rows));
    band_model plain;
    draw_draft(plain, draft('A'), 16, {});
    EXPECT_TRUE(same_dots(band_after({27, '%', 0, 0, 'A'}), plain.rows));
    EXPECT_EQ(log_text().find("Illegal"), std::string::npos) << log_text();
}

TEST_F(Nl10, TwoNlqGlyphsDownloadWhole)
{
    std::vector<uint8_t> a = nlq('A'), b = nlq('A', true);
    // Two glyphs of 47 bytes follow one command, so the printer must count 94 data bytes before it
    // reads the next ESC as a command. "B" gets the set B picture of "A", so an exchange of the
    // two would be seen.
    const std::vector<uint8_t> job = std::vector<uint8_t>{27, 'x', 1, 27, '&', 0, 'A', 'B'} + a +
                                     b + std::vector<uint8_t>{27, '%', '1', 0, 'A', 'B'};
    band_model want;
    draw_nlq(want, b, draw_nlq(want, a, 16));
    const std::vector<std::string> got = band_after(job);
    EXPECT_TRUE(same_dots(got, want.rows));
    EXPECT_EQ(log_text().find("ESC counter overflow"), std::string::npos) << log_text();
}

TEST_F(Nl10, DownloadsAreChecked)
{
    // End column 12; a dot repeated in columns 2 and 3 on pin 1.
    const std::vector<uint8_t> glyph = {0x8c, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    // Nothing here feeds paper, so both letters wait in the band until band_after({}) below sends
    // it out.
    print(std::vector<uint8_t>{27, '&', 0, 'A', 'A'} + glyph +
          std::vector<uint8_t>{27, '%', 1, 0, 27, 'p', 1, 'A', 'A'});
    const std::string log = log_text();
    EXPECT_NE(log.find("Illegal prop-end value: 12\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Illegal dot col=3, row=1\n"), std::string::npos) << log;
    // Repaired to columns 0-10 (28 dots in proportional pica), the dot of
    // column 3 removed.
    band_model want;
    // The dot is in the second glyph column, 2 dots from the letter's start. The next letter
    // follows 28 dots on, the proportional width after the repair.
    want.narrow(16 + 2, 1);
    want.narrow(16 + 28 + 2, 1);
    EXPECT_TRUE(same_dots(band_after({}), want.rows));
    // As the messages show, the low four bits of the header are the end column and the three bits
    // above them the start: 0x83 is 0 to 3, and 0xB6 below is 3 to 6.
    print({27, '&', 0, 'B', 'B', 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(log_text().find("Illegal prop-end value: 3\n"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("Illegal character width: (s=0, e=3)\n"), std::string::npos);
    print({27, '&', 0, 'C', 'C', 0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(log_text().find("Illegal character width: (s=3, e=6)\n"), std::string::npos);
}

TEST_F(Nl10, CbmBitImagesTouchFromLineToLine)
{
    print({8, 0xFF, 0xFF, 13, 0xFF, 0xC1, 14, 0xFF, 'A'});
    const std::vector<std::string> r = rows_of(capture.bytes[0]);
    capture.bytes[0].clear();
    print({12});
    // The line feed in the first job already sent the top rows of the page. Only together with the
    // form feed's rows do they make 3172.
    std::vector<std::string> got = r;
    const std::vector<std::string> rest = rows();
    got.insert(got.end(), rest.begin(), rest.end());
    band_model first, second;
    draw_column(first, 16, 0xFF, true, true);
    draw_column(first, 21, 0xFF, true, true);
    draw_column(second, 16, 0xFF, true, true);
    draw_column(second, 21, 0xC1, true, true);
    // SO ended the image: 0xFF is a character again, an empty one here,
    // and the line spacing is 36 again. The double-width "A" follows it.
    draft_style wide;
    wide.double_width = true;
    // Two image columns of 5 dots end at 26, and the empty double-width character takes 60, so the
    // "A" starts at 86.
    draw_draft(second, draft('A'), 26 + 60, wide);
    // A line feed in image mode is 28 rows, seven pins of four rows, so the second image continues
    // right below the first.
    std::vector<std::string> want(first.rows.begin(), first.rows.begin() + 28);
    want.insert(want.end(), second.rows.begin(), second.rows.end());
    ASSERT_EQ(got.size(), static_cast<size_t>(PAGE));
    const std::vector<std::string> part(got.begin() + 2, got.begin() + 2 + 28 + BAND);
    EXPECT_TRUE(same_dots(part, want));
}

TEST_F(Nl10, BitImageModesAdvanceByTheirTables)
{
    // Both functions take the number of columns still to come, this one included, not the column's
    // index. The pattern is therefore fixed at the right end of the image.
    struct mode_case {
        int m;
        bool (*plus)(int c);
        int (*advance)(int c);
    };
    // For mode 1 with 13 columns, the first has 13 left: a cross and a step of 2. The next has 12
    // left: a narrow mark and a step of 3. All 13 take 7 * 2 + 6 * 3 = 32 dots, and the letter
    // follows at 48.
    const std::vector<mode_case> cases = {
        {0, [](int) { return true; }, [](int) { return 5; }},
        {1, [](int c) { return c % 2 == 1; }, [](int c) { return 2 + (c % 2 == 0); }},
        {2, [](int c) { return c % 2 == 1; }, [](int c) { return 2 + (c % 2 == 0); }},
        {3, [](int c) { return c % 4 != 0; }, [](int c) { return 1 + (c % 4 == 0); }},
        {4, [](int c) { return c % 4 != 3; }, [](int c) { return 4 - (c % 4 == 0); }},
        {5, [](int) { return true; }, [](int c) { return c % 6 == 0 ? 5 : 4; }},
        {6, [](int c) { return c % 3 == 2; }, [](int c) { return 3 + (c % 3 == 0); }},
    };
    for (const mode_case &c : cases) {
        SCOPED_TRACE("ESC * " + std::to_string(c.m));
        band_model want;
        int x = 16;
        std::vector<uint8_t> job = {27, '*', static_cast<uint8_t>(c.m), 13, 0};
        for (int left = 13; left > 0; left--) {
            // The byte changes from column to column, so a lost or exchanged column changes the
            // picture.
            const uint8_t byte = static_cast<uint8_t>(0x81 + left);
            job.push_back(byte);
            draw_column(want, x, byte, c.plus(left));
            // In mode 5 one column in six is stamped a second time one dot further on, and its
            // step is 5 and not 4.
            if (c.m == 5 && left % 6 == 0) {
                draw_column(want, x + 1, byte, true);
            }
            x += c.advance(left);
        }
        // The mode ends after its columns.
        job.push_back('A');
        draw_draft(want, draft('A'), x, {});
        const std::vector<std::string> got = band_after(job);
        EXPECT_TRUE(same_dots(got, want.rows));
    }
}

TEST_F(Nl10, BitImagesKeepToTheirColumnsAndTheBand)
{
    band_model three;
    for (int i = 0; i < 3; i++) {
        draw_column(three, 16 + 5 * i, 0xA5, true);
    }
    EXPECT_TRUE(same_dots(band_after({27, 'K', 3, 0, 0xA5, 0xA5, 0xA5}), three.rows));

    // No columns: no mode, the next byte is a character.
    band_model letter;
    draw_draft(letter, draft('A'), 16, {});
    for (uint8_t command : {'K', 'L', 'Y', 'Z'}) {
        EXPECT_TRUE(same_dots(band_after({27, command, 0, 0, 'A'}), letter.rows)) << command;
    }
    EXPECT_TRUE(same_dots(band_after({27, '*', 1, 0, 0, 'A'}), letter.rows));

    // From dot column 2,411 the columns run past the band's edge, not past
    // the right margin into the next line.
    band_model edge;
    // The position counts units of 5 dots from the left edge: 1, 223 is 256 + 223 = 479, and 16 +
    // 5 * 479 = 2411. Of the eight columns the first five still leave dots on the paper, the last
    // of them at 2431.
    std::vector<uint8_t> job = {27, 16, 1, 223, 27, 'K', 8, 0};
    for (int i = 0; i < 8; i++) {
        job.push_back(0xFF);
        draw_column(edge, 2411 + 5 * i, 0xFF, true);
    }
    EXPECT_TRUE(same_dots(band_after(job), edge.rows));
    // A left margin past the band draws nothing.
    EXPECT_EQ(band_after({27, 'l', 255, 'A', 27, '@'}).size(), static_cast<size_t>(BAND));
}

// ---- commands ----

TEST_F(Nl10, EscAtResetsTheModesButNotTheCharacterSet)
{
    band_model plain, sixteen;
    draw_draft(plain, draft('A'), 16, {});
    draw_draft(sixteen, draft(0x10), 16, {});
    // A margin, a width or a size that survived ESC @ would move or enlarge the letter, so one
    // plain "A" checks them all.
    EXPECT_EQ(band_after({27, 'M', 27, 'E', 27, 'l', 3, 27, 'W', 1, 27, 'h', 2, 27, '@', 'A'}),
              plain.rows);
    capture.bytes[0].clear();
    print({27, '3', 9, 27, '@', 10});
    // The spacing of 9 steps would give 12 rows; 48 shows that ESC @ set it back to 36.
    EXPECT_EQ(rows().size(), 2u + 48);
    // Takes the paper back to the top of a page, which band_after needs.
    print({12});
    // The table of ASCII mode with nationality 2 stays after ESC @.
    EXPECT_TRUE(same_dots(band_after({27, ']', 1, 27, 'R', 2, 27, '@', '@'}), sixteen.rows));
}

TEST_F(Nl10, NationalitiesAndSlashedZeroChooseGlyphs)
{
    // Nationality 2 in ASCII mode prints "@" as glyph 0x10, "0" with a
    // slash as glyph 0x1F; codes 97-122 in CBM lower case are glyphs 65-90.
    band_model a, sixteen, slashed;
    draw_draft(a, draft('A'), 16, {});
    draw_draft(sixteen, draft(0x10), 16, {});
    draw_draft(slashed, draft(0x1F), 16, {});
    EXPECT_TRUE(same_dots(band_after({'a'}, 7), a.rows));
    EXPECT_TRUE(same_dots(band_after({27, ']', 1, 27, 'R', 2, '@'}), sixteen.rows));
    // A nationality above 7 changes nothing.
    EXPECT_TRUE(same_dots(band_after({27, 'R', 9, 27, 'R', 200, '@'}), sixteen.rows));
    EXPECT_TRUE(same_dots(band_after({27, ']', 1, 27, '~', 1, '0', 27, '~', 0}), slashed.rows));
    // Sends no printable byte, so the band is blank. Its purpose is to put nationality and mode
    // back.
    EXPECT_EQ(band_after({27, 'R', 0, 27, ']', 0}),
              std::vector<std::string>(BAND, std::string(WIDTH, ' ')));
}

TEST_F(Nl10, UnimplementedAndUnknownSequencesAreLogged)
{
    // The sequences follow each other without a gap, so each must take exactly its own arguments.
    // ESC C takes a second one after a 0; if it did not, the 11 would act as a vertical tab.
    print({27, 'b', 27, 10, 27, 12, 27, 25, 4, 27, 'C', 66, 27, 'C', 0, 11, 27, 'a', 1});
    const std::string log = log_text();
    for (const char *text : {
             "NL10: Warning - Unsupported escape-sequence: 27 98",
             "Command 'reverse paper one line' (27 10) not implemented.",
             "Command 'reverse paper to top of page' (27 12) not implemented.",
             "Command 'auto-feed mode control' (27 25 4) not implemented.",
             "Command 'set page length to n lines' (27 67 66) not implemented.",
             "Command 'set page length to n inches' (27 67 0 11) not implemented.",
             "Command 'set horizontal alignment' (27 97 1) not implemented.",
         }) {
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    EXPECT_EQ(log.find("ESC counter overflow"), std::string::npos);
}

TEST_F(Nl10, MacrosAndTabListsEndAtTheirSize)
{
    band_model one, sixteen;
    draw_draft(one, draft('A'), 16, {});
    int x = 16;
    for (int i = 0; i < 16; i++) {
        x = draw_draft(sixteen, draft('A'), x, {});
    }
    // A macro of 16 letters without its end mark: the 17th is printed.
    std::vector<uint8_t> job = {27, '+'};
    job.insert(job.end(), 17, 'A');
    // The 16 letters go into the macro and are not printed. The 17th no longer fits, which ends
    // the definition, and it is printed as text.
    EXPECT_TRUE(same_dots(band_after(job), one.rows));
    // Replays the macro stored by the job before.
    EXPECT_TRUE(same_dots(band_after({27, '+', 1}), sixteen.rows));
    // 40 tab stops, then a letter.
    job = {27, 'D'};
    for (int i = 1; i <= 40; i++) {
        job.push_back(static_cast<uint8_t>(i));
    }
    job.push_back('A');
    EXPECT_TRUE(same_dots(band_after(job), one.rows));
    // Horizontal tabs in ASCII mode: the stops 3 and 5 characters on.
    band_model tabbed;
    // The second tab goes on to the stop at 5, so the letter starts five characters of 30 dots
    // from the margin.
    draw_draft(tabbed, draft('A'), 16 + 5 * 30, {});
    EXPECT_TRUE(
        same_dots(band_after({27, ']', 1, 27, 'D', 3, 5, 0, 9, 9, 'A', 27, ']', 0}), tabbed.rows));
}

TEST_F(Nl10, QuoteModePrintsTheRomsListings)
{
    // The quote itself prints, an empty glyph here.
    band_model listed;
    // The quote takes 30 dots, so what it lists starts at 46.
    draw_draft(listed, draft('I'), draw_draft(listed, draft('A'), 46, {}), {});
    // In quote mode code 147 is not carried out but listed; in the test ROM its listing is "AI",
    // hence the same picture as for the typed letters below. The 13 feeds a line, but the slice
    // still begins at the top of the page.
    EXPECT_TRUE(same_dots(band_after({34, 147, 13}), listed.rows));
    EXPECT_TRUE(same_dots(band_after({34, 'A', 'I', 13}), listed.rows));
    // A listing without its end mark stops at the ROM's end; one holding
    // listed codes does not expand them.
    band_model three, one;
    int x = 46;
    for (int i = 0; i < 3; i++) {
        x = draw_draft(three, draft('A'), x, {});
    }
    draw_draft(one, draft('A'), 46, {});
    EXPECT_TRUE(same_dots(band_after({34, 148, 13}), three.rows));
    EXPECT_TRUE(same_dots(band_after({34, 149, 13, 19}), one.rows));
}

TEST_F(Nl10, AMacroReplaysOnceAndNotItself)
{
    band_model one, two;
    draw_draft(one, draft('A'), 16, {});
    draw_draft(two, draft('A'), draw_draft(two, draft('A'), 16, {}), {});
    // ESC + stores the bytes up to the 30 without printing them, and ESC + 1 replays them, which
    // gives one letter.
    EXPECT_TRUE(same_dots(band_after({27, '+', 'A', 30, 27, '+', 1}), one.rows));
    EXPECT_TRUE(same_dots(band_after({27, '+', 1, 27, '+', 1}), two.rows));
    // This macro contains its own replay command. It must be ignored during the replay, or the
    // printer would never come to an end.
    EXPECT_TRUE(same_dots(band_after({27, '+', 'A', 27, '+', 1, 30, 27, '+', 1}), one.rows));
}

// ---- printer 2 ----

TEST_F(Nl10, TheUserPortPrinterHasAPageOfItsOwn)
{
    ASSERT_EQ(resource_set_value("PrinterUserportDriver", "nl10"), 0);
    ASSERT_EQ(resource_set_value("PrinterUserportOutput", "capture"), 0);
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    // The port has no open or close. A byte is put on the data lines and a strobe of 1 and then 0
    // hands it over, so both calls are needed for each byte.
    for (uint8_t b : {uint8_t('A'), uint8_t(12)}) {
        printer_userport_write_data(b);
        printer_userport_write_strobe(1);
        printer_userport_write_strobe(0);
    }
    // The port is switched off again before the output is compared.
    ASSERT_EQ(resource_set_value("PrinterUserport", 0), 0);
    // This printer's output goes to slot 2; the empty slot 0 below shows that it does not share
    // the page of printer 4.
    const std::vector<std::string> r = rows_of(capture.bytes[2]);
    ASSERT_EQ(r.size(), static_cast<size_t>(PAGE));
    band_model want;
    draw_draft(want, draft('A'), 16, {});
    EXPECT_TRUE(
        same_dots(std::vector<std::string>(r.begin() + 2, r.begin() + 2 + BAND), want.rows));
    EXPECT_TRUE(capture.bytes[0].empty());
}

// What tests/roms/nl10kernal.s sends on unit 4, secondary address 7.
const std::vector<uint8_t> kernal_stream = {
    145, 65,   73,   14,   65, 15, 18, 73, 146, 13, 27, 120, 1, 65, 27,   120,  0,    13,
    8,   0xFF, 0xC1, 0xAA, 15, 13, 27, 16, 0,   60, 27, 75,  3, 0,  0xFF, 0x81, 0xFF, 12,
};

// The page it prints: "AI", a double-width "A" and a reversed "I"; an NLQ
// "A" 48 rows lower; the CBM bit image after another 48 (15 ends it and
// sets the spacing back to 36); the ESC K image at dot column 316.
std::vector<std::string> kernal_page_rows()
{
    band_model page(PAGE);
    // Band row 0 lies below the two empty rows at the top of the page.
    page.origin = 2;
    draft_style wide;
    wide.double_width = true;
    // The double-width "A" runs from 76 to 136, where the reversed "I" follows. It is drawn before
    // the two letters to its left, which is harmless because stamps only add dots.
    draw_reverse(page, draft('I'), draw_draft(page, draft('A'), 76, wide));
    draw_draft(page, draft('I'), draw_draft(page, draft('A'), 16, {}), {});
    // Each 13 in the stream feeds 48 rows: the one after the CBM image as well, since the 15
    // before it has already ended the short spacing.
    page.origin += 48;
    draw_nlq(page, nlq('A'), 16);
    page.origin += 48;
    int x = 16;
    for (uint8_t byte : {0xFF, 0xC1, 0xAA}) {
        draw_column(page, x, byte, true, true);
        x += 5;
    }
    page.origin += 48;
    // Position 0, 60 is 16 + 5 * 60 = 316.
    x = 316;
    for (uint8_t byte : {0xFF, 0x81, 0xFF}) {
        draw_column(page, x, byte, true);
        x += 5;
    }
    return page.rows;
}

TEST_F(Nl10, TheTestKernalsPageIsTheCommittedOne)
{
    const std::vector<uint8_t> kernal = read_bytes(TAVO_BINARY_DIR "/tests/roms/nl10kernal.bin");
    // Must hold before the length byte at 0x1000 and the stream behind it are read.
    ASSERT_EQ(kernal.size(), 8192u) << "test KERNAL nl10kernal.bin not assembled";
    const std::vector<uint8_t> stream(kernal.begin() + 0x1001,
                                      kernal.begin() + 0x1001 + kernal[0x1000]);
    EXPECT_EQ(stream, kernal_stream) << "the stream of tests/roms/nl10kernal.s";

    // The model's page is compared with the committed file and with the driver's own file, so all
    // three must change together when a drawing rule does.
    const std::vector<uint8_t> expected = page_bmp(kernal_page_rows(), 11811);
    EXPECT_EQ(read_bytes(TAVO_SOURCE_DIR "/tests/system/printer_nl10_page01.bmp"), expected)
        << "tests/system/printer_nl10_page01.bmp";

    ASSERT_EQ(resource_set_value("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", dir_.file("page").c_str()), 0);
    print(kernal_stream, 7);
    EXPECT_EQ(read_bytes(dir_.file("page01.bmp")), expected);
    // The stream ends with a form feed, which finishes the first page. A second file may not
    // appear until something is printed on the next one.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("page02.bmp")));
}

}  // namespace
