/*
 * Interprets a byte stream as text and printer codes and renders it as rows of dots for the
 * selected output. nl10_putc hands each byte to print_char, which looks for bit-image data and
 * quoted listings first, then handles margins and page skips, then tries the command interpreter,
 * and draws what is left as a glyph. Drawing sets dots in a band of rows below the paper position,
 * and moving the paper writes them out. Modes, margins, tabs and downloads belong to one printer's
 * state; ROM and palette are shared. drv_nl10_init must run before printing.
 */
#include "storage/printer/drv_nl10.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/log.h"
#include "core/sysfile.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"
#include "video/palette.h"

namespace {

constexpr int PAGE_WIDTH = 2432;  // dots, 300 per inch
constexpr int PAGE_HEIGHT = 3172;
constexpr int PAGE_END = 3170;  // rows before the two that close a page
// The tallest drawing just fits: a draft glyph at size 4 with double strike has its lowest dot at
// row 4 * (3 + 4 * 8) + 2 + 1 = 143, and the stamp reaches one row further, to 144.
constexpr int BAND_ROWS = 145;
// Must hold the longest sequence that is kept whole: ESC B or ESC D with 40 stops takes 42 bytes.
// Downloaded glyphs bypass this buffer.
constexpr int COMMAND_SIZE = 60;
constexpr int DOWNLOAD_GLYPHS = 96;  // codes 32-127
constexpr int DRAFT_SIZE = 12;
// One attribute byte, 23 column bytes for the even dot rows and 23 for the odd ones.
constexpr int NLQ_SIZE = 47;
// Glyph numbers in the printable tables must stay below this; the highest they use is 0xC7, or
// 199.
constexpr int NLQ_GLYPHS = 200;
constexpr int ROM_GLYPHS = 129;  // NLQ glyphs held in the ROM
constexpr int TABS = 40;
constexpr int MACRO_SIZE = 16;
// Margins in dots: 16 + 80 * 30 = 2416, so 80 characters of 30 dots fit exactly.
constexpr int LEFT_MARGIN = 16;
constexpr int RIGHT_MARGIN = 2416;
constexpr uint8_t NOT_PRINTABLE = 0xFF;

constexpr const char *ROM_NAME = "nl10-cbm";
constexpr const char *PALETTE_NAME = "mps803.tpl";
constexpr const char ROM_ID[] = "STAR NL-10C VER 1.1\xff";
constexpr int ROM_ID_AT = 0x3C7C;
// Records are 24 bytes apart, and set B follows the 129 glyphs of set A: 0x0960 + 129 * 24 =
// 0x1578.
constexpr int NLQ_A_FIRST = 0x0960, NLQ_B_FIRST = 0x1578;
constexpr int NLQ_A_LAST = 0x2191, NLQ_B_LAST = 0x2DA9;
// Both bases are shifted so that the code itself is the index: code 31 reads its pointer at
// 0x42CA, code 128 at the next place, 0x42CC.
constexpr int LISTING_CBM = 0x41CC;      // pointers of codes 128-159 at + 2c
constexpr int LISTING_CONTROL = 0x428C;  // pointers of codes 1-31 at + 2c

// Mode flags.
constexpr uint32_t NLQ = 1u << 0;
constexpr uint32_t ELITE = 1u << 1;
constexpr uint32_t CONDENSED = 1u << 2;
constexpr uint32_t DOUBLE_WIDTH = 1u << 3;
constexpr uint32_t LINE_DOUBLE_WIDTH = 1u << 4;
constexpr uint32_t UNDERLINE = 1u << 5;
constexpr uint32_t SUPERSCRIPT = 1u << 6;
constexpr uint32_t SUBSCRIPT = 1u << 7;
constexpr uint32_t NLQ_SET_B = 1u << 8;
constexpr uint32_t DOUBLE_STRIKE = 1u << 9;
constexpr uint32_t EMPHASIZED = 1u << 10;
constexpr uint32_t PROPORTIONAL = 1u << 11;
constexpr uint32_t DOWNLOAD = 1u << 12;
constexpr uint32_t ASCII_MODE = 1u << 13;
constexpr uint32_t CBM_LOWER = 1u << 14;
constexpr uint32_t CBM_REVERSE = 1u << 15;
constexpr uint32_t QUOTE = 1u << 16;
constexpr uint32_t SLASHED_ZERO = 1u << 17;

// Bit-image modes 1 to 6 end after a counted number of columns. The CBM modes lie outside that
// range, so the two kinds can be told apart, and last until a command changes the mode.
enum : int {
    BIT_IMAGE_NONE = 0,
    CBM_SINGLE = 129,
    CBM_REVERSE_SINGLE = 193,
    CBM_DOUBLE = 130,
};

// Printable-code tables: 0 ASCII mode, 1 CBM upper case, 2 CBM lower case.
constexpr std::array<std::array<uint8_t, 256>, 3> make_printable_table()
{
    std::array<std::array<uint8_t, 256>, 3> t{};
    for (int k = 0; k < 3; k++) {
        auto &e = t[static_cast<size_t>(k)];
        // Codes that no range below fills, 0-31 and 128-159, stay not printable and so take no
        // width.
        for (int c = 0; c < 256; c++) {
            e[static_cast<size_t>(c)] = NOT_PRINTABLE;
        }
        for (int c = 32; c < 64; c++) {
            e[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
        }
        const bool upper = k == 1;
        for (int c = 64; c < 128; c++) {
            int g;
            if (k == 0) {
                g = c == 127 ? 0x20 : c;
            } else if (c == 92) {
                g = 0x06;
            } else if (c == 93) {
                g = 0x5D;
            } else if (c == 94) {
                g = 0x7F;
            } else if (c == 95) {
                g = 0x80;
            } else if (upper) {
                // Upper case keeps 64-91 and sends 96-127 to a run from 0x86: code 97 gives 0x87,
                // as code 193 does further down.
                g = c < 92 ? c : 0x86 + (c - 96);
            } else if (c == 64 || c == 91) {
                g = c;
            } else if (c < 91) {
                // Lower case exchanges the two letter ranges: code 65 gives 0x61 and code 97 gives
                // 0x41.
                g = 0x61 + (c - 65);
            } else if (c == 96) {
                g = 0x86;
            } else if (c < 123) {
                g = 0x41 + (c - 97);
            } else {
                g = 0x81 + (c - 123);
            }
            e[static_cast<size_t>(c)] = static_cast<uint8_t>(g);
        }
        for (int base : {160, 224}) {
            e[static_cast<size_t>(base)] = 0x20;
            for (int c = 1; c <= 8; c++) {
                e[static_cast<size_t>(base + c)] = static_cast<uint8_t>(0xA7 + c - 1);
            }
            e[static_cast<size_t>(base + 9)] = upper ? 0xAF : 0xC7;
        }
        for (int c = 170; c <= 191; c++) {
            e[static_cast<size_t>(c)] = static_cast<uint8_t>(0xB0 + c - 170);
        }
        // One code shorter than the range above, since 255 has a glyph of its own: that of 222,
        // which is 0x86 + 30 = 0xA4 in upper case and 0x81 + 3 = 0x84 otherwise.
        for (int c = 234; c <= 254; c++) {
            e[static_cast<size_t>(c)] = static_cast<uint8_t>(0xB0 + c - 234);
        }
        e[255] = upper ? 0xA4 : 0x84;
        for (int c = 192; c <= 223; c++) {
            int g;
            if (upper) {
                g = 0x86 + (c - 192);
            } else if (c == 192) {
                g = 0x86;
            } else if (c <= 218) {
                g = 0x41 + (c - 193);
            } else {
                g = 0x81 + (c - 219);
            }
            e[static_cast<size_t>(c)] = static_cast<uint8_t>(g);
        }
    }
    return t;
}

}  // namespace

constexpr nl10_tables nl10_printable_table = make_printable_table();

// The codes that each nationality gives other glyphs, and those glyphs by
// table and nationality.
constexpr uint8_t nl10_national_codes[NL10_NATIONAL_CODES] = {35,  36,  64,  91,  92,  93,  123,
                                                              124, 125, 126, 219, 220, 221, 222};
// Row 0 repeats the glyphs of the base tables, so going back to nationality 0 needs no special
// case. In the upper-case table the eight codes from 123 on have the same glyphs in each row.
constexpr uint8_t nl10_national_table[3][8][NL10_NATIONAL_CODES] = {
    {
        {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D, 0x7E, 0x81, 0x82, 0x83, 0x84},
        {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D, 0x7E, 0x7B, 0x7C, 0x7D, 0x7E},
        {0x23, 0x24, 0x10, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x11, 0x1A, 0x1B, 0x1C, 0x11},
        {0x23, 0x24, 0x40, 0x12, 0x14, 0x0D, 0x13, 0x15, 0x0E, 0x7E, 0x13, 0x15, 0x0E, 0x7E},
        {0x23, 0x24, 0x00, 0x05, 0x0F, 0x10, 0x1E, 0x02, 0x01, 0x16, 0x1E, 0x02, 0x01, 0x16},
        {0x23, 0x0B, 0x1D, 0x17, 0x18, 0x0D, 0x1A, 0x1B, 0x0E, 0x1C, 0x1A, 0x1B, 0x0E, 0x1C},
        {0x23, 0x24, 0x40, 0x05, 0x5C, 0x1E, 0x00, 0x03, 0x01, 0x04, 0x00, 0x03, 0x01, 0x04},
        {0x0C, 0x24, 0x40, 0x07, 0x09, 0x08, 0x16, 0x0A, 0x7D, 0x7E, 0x16, 0x0A, 0x7D, 0x7E},
    },
    {
        {0x23, 0x24, 0x40, 0x5B, 0x06, 0x5D, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x24, 0x10, 0x17, 0x18, 0x19, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x24, 0x40, 0x12, 0x14, 0x0D, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x24, 0x00, 0x05, 0x0F, 0x10, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x0B, 0x1D, 0x17, 0x18, 0x0D, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x23, 0x24, 0x40, 0x05, 0x5C, 0x1E, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
        {0x0C, 0x24, 0x40, 0x07, 0x09, 0x08, 0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4},
    },
    {
        {0x23, 0x24, 0x40, 0x5B, 0x06, 0x5D, 0x81, 0x82, 0x83, 0x84, 0x81, 0x82, 0x83, 0x84},
        {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x7B, 0x7C, 0x7D, 0x7E, 0x7B, 0x7C, 0x7D, 0x7E},
        {0x23, 0x24, 0x10, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x11, 0x1A, 0x1B, 0x1C, 0x11},
        {0x23, 0x24, 0x40, 0x12, 0x14, 0x0D, 0x13, 0x15, 0x0E, 0x7E, 0x13, 0x15, 0x0E, 0x7E},
        {0x23, 0x24, 0x00, 0x05, 0x0F, 0x10, 0x1E, 0x02, 0x01, 0x16, 0x1E, 0x02, 0x01, 0x16},
        {0x23, 0x0B, 0x1D, 0x17, 0x18, 0x0D, 0x1A, 0x1B, 0x0E, 0x1C, 0x1A, 0x1B, 0x0E, 0x1C},
        {0x23, 0x24, 0x40, 0x05, 0x5C, 0x1E, 0x00, 0x03, 0x01, 0x04, 0x00, 0x03, 0x01, 0x04},
        {0x0C, 0x24, 0x40, 0x07, 0x09, 0x08, 0x16, 0x0A, 0x7D, 0x7E, 0x16, 0x0A, 0x7D, 0x7E},
    },
};

namespace {

// A glyph download in progress (ESC &): taken glyph by glyph as its bytes
// arrive, since one NLQ glyph nearly fills the command buffer.
struct nl10_download {
    bool active;
    bool nlq;
    int code;  // of the glyph being received
    int last;
    int received;  // bytes of it so far
    uint8_t glyph[NLQ_SIZE];
};

// One printer. The band holds the dot rows below the paper's position; it
// is a ring whose row 0 is at `top`, so feeding a row moves no memory.
struct nl10_state {
    // The command being received, from its first control byte on. A count of 0 means that the next
    // byte starts afresh.
    uint8_t command[COMMAND_SIZE];
    int command_count;
    nl10_download download;
    uint8_t band[BAND_ROWS][PAGE_WIDTH];
    int top;
    // Glyph number by code, holding what the mode flags and the nationality gave at the last
    // select_charset.
    uint8_t printable[256];
    uint8_t htabs[TABS];
    uint8_t vtabs[TABS];
    uint8_t macro[MACRO_SIZE];
    bool replaying;  // a macro or a listing is being fed
    bool listing;
    uint8_t draft_download[DOWNLOAD_GLYPHS][DRAFT_SIZE];
    uint8_t nlq_download[DOWNLOAD_GLYPHS][NLQ_SIZE];
    int dot_size;
    // 0 prints whole glyphs, 1 their upper half, 2 their lower half.
    int half_mode;
    int left_margin;
    int right_margin;
    int first_print_line;
    int perforation_skip;
    int nationality;
    int x;
    int steps;       // 1/216-inch steps fed in the page
    int rows;        // dot rows emitted in the page
    int characters;  // since the last carriage return
    // Counted from 1 at the top of the page; a feed of any length counts as one line.
    int line;
    bool output_open;
    uint32_t flags;
    int bit_image;
    int bit_image_columns;
    int cbm_double_columns;  // counts up, never reset by the mode
    // Steps of 1/216 inch per line feed: 36 makes six lines to the inch.
    int spacing;
};

struct nl10_module {
    uint8_t rom[NL10_ROM_SIZE];
    uint8_t nlq_a[NLQ_GLYPHS][NLQ_SIZE];
    uint8_t nlq_b[NLQ_GLYPHS][NLQ_SIZE];
    color_palette *palette;
    log_channel log = LOG_DEFAULT;
    nl10_state states[PRINTER_COUNT];
};

nl10_module nl;

void print_char(nl10_state &s, int printer, uint8_t byte);
void select_charset(nl10_state &s);

// The state after ESC @; power-up and machine reset also clear downloads.
void reset_state(nl10_state &s, bool keep_downloads)
{
    std::memset(s.band, 0, sizeof s.band);
    s.top = 0;
    s.line = 1;
    s.spacing = 36;
    s.flags = 0;
    s.bit_image = BIT_IMAGE_NONE;
    s.bit_image_columns = 0;
    s.characters = 0;
    s.dot_size = 1;
    s.half_mode = 0;
    s.left_margin = LEFT_MARGIN;
    s.right_margin = RIGHT_MARGIN;
    s.first_print_line = 0;
    s.perforation_skip = 0;
    s.x = LEFT_MARGIN;
    for (int i = 0; i < TABS; i++) {
        // Stops at columns 8, 16 and so on up to 248. The 32nd value, 256, wraps to 0 in a byte
        // and so ends the list for horizontal_tab.
        s.htabs[i] = static_cast<uint8_t>(8 * (i + 1));
        s.vtabs[i] = 0;
    }
    s.command_count = 0;
    s.download = {};
    if (!keep_downloads) {
        std::memset(s.draft_download, 0, sizeof s.draft_download);
        std::memset(s.nlq_download, 0, sizeof s.nlq_download);
    }
}

// The paper stays where it is: the page in the output goes on.
void power_up(nl10_state &s)
{
    std::memset(s.macro, 0, sizeof s.macro);
    s.replaying = false;
    s.listing = false;
    s.bit_image_columns = 0;
    reset_state(s, false);
    select_charset(s);
}

void select_charset(nl10_state &s)
{
    const int k = (s.flags & ASCII_MODE) ? 0 : (s.flags & CBM_LOWER) ? 2 : 1;
    std::memcpy(s.printable, nl10_printable_table[static_cast<size_t>(k)].data(), 256);
    // The base table must be copied first, since the copy also undoes the glyphs of the
    // nationality chosen before.
    for (int i = 0; i < 14; i++) {
        s.printable[nl10_national_codes[i]] = nl10_national_table[k][s.nationality][i];
    }
    if (s.flags & SLASHED_ZERO) {
        s.printable[48] = 0x1F;
    }
}

// ---- paper ----

uint8_t *band_row(nl10_state &s, int r) { return s.band[(s.top + r) % BAND_ROWS]; }

// The two closing rows bring the page to its full 3172. Zero rows tell the next emit_row to open a
// page, and zero steps restart the three-step cycle of line_feed.
void end_page(nl10_state &s, int printer)
{
    output_select_putc(printer, 10);
    output_select_putc(printer, 10);
    s.rows = 0;
    s.steps = 0;
    s.line = 1;
}

void emit_row(nl10_state &s, int printer)
{
    // A page is opened only when a row needs it, with two empty rows, which leaves 3168 rows for
    // print.
    if (s.rows == 0) {
        output_select_putc(printer, 10);
        output_select_putc(printer, 10);
        s.rows = 2;
    }
    uint8_t *row = band_row(s, 0);
    for (int x = 0; x < PAGE_WIDTH; x++) {
        output_select_putc(printer, row[x] ? '*' : ' ');
    }
    output_select_putc(printer, 10);
    // The row is cleared before the ring turns, because it then becomes the band's last row, which
    // must be blank.
    std::memset(row, 0, PAGE_WIDTH);
    s.top = (s.top + 1) % BAND_ROWS;
    if (++s.rows >= PAGE_END) {
        end_page(s, printer);
    }
}

// Form feed and perforation skip: the band goes out and the page is filled.
// Band rows that would fall beyond the page's end are dropped rather than
// starting another page that the fill would then leave blank.
void eject_page(nl10_state &s, int printer)
{
    // A form feed on a page not yet begun opens it first, so a whole page still comes out.
    if (s.rows == 0) {
        output_select_putc(printer, 10);
        output_select_putc(printer, 10);
        s.rows = 2;
    }
    for (int r = 0; r < BAND_ROWS && s.rows < PAGE_END; r++) {
        emit_row(s, printer);
    }
    if (s.rows != 0) {
        while (s.rows < PAGE_END) {
            output_select_putc(printer, 10);
            s.rows++;
        }
        end_page(s, printer);
    }
    std::memset(s.band, 0, sizeof s.band);
    s.top = 0;
}

// Three steps move four dot rows. Returns whether a page ended.
bool line_feed(nl10_state &s, int printer, int steps)
{
    bool page_ended = false;
    for (int i = 0; i < steps; i++) {
        const int before = s.steps++;
        // The three steps of a cycle give 1, 2 and 1 rows, so 36 steps feed 48. The count runs on
        // between calls: three separate feeds of one step also move 4 rows in all.
        for (int r = before % 3 == 1 ? 2 : 1; r > 0; r--) {
            emit_row(s, printer);
            page_ended |= s.rows == 0;
        }
    }
    // Feeding 0 steps still counts a line. Without that, the loops that wait for a line number
    // would never end at a spacing of 0.
    s.line = page_ended ? 1 : s.line + 1;
    return page_ended;
}

// Feeds lines until the line number reaches the stop or the page ends.
void feed_to_line(nl10_state &s, int printer, int stop)
{
    while (s.line < stop) {
        if (line_feed(s, printer, s.spacing)) {
            return;
        }
    }
}

// The first vertical stop above the line, in list order, the list ending at
// a 0 or at a stop not above the one before it; 0 when none.
int vertical_stop_above(const nl10_state &s, int line)
{
    int previous = 0;
    for (int i = 0; i < TABS && s.vtabs[i] != 0 && s.vtabs[i] > previous; i++) {
        if (s.vtabs[i] > line) {
            return s.vtabs[i];
        }
        previous = s.vtabs[i];
    }
    return 0;
}

// With no stop below the current line the page is ejected and the search starts again from the
// first print line. An empty list makes this a plain form feed.
void vertical_tab(nl10_state &s, int printer)
{
    int stop = vertical_stop_above(s, s.line);
    if (stop == 0) {
        eject_page(s, printer);
        stop = vertical_stop_above(s, s.first_print_line);
    }
    if (stop != 0) {
        feed_to_line(s, printer, stop);
    }
}

// ---- glyphs and widths ----

const uint8_t *draft_glyph(const nl10_state &s, int code, int glyph)
{
    // Downloads cover codes 32-127 and are found by code, not by glyph number, so the nationality
    // has no effect on them.
    if ((s.flags & DOWNLOAD) && code >= 32 && code < 128) {
        return s.draft_download[code - 32];
    }
    return &nl.rom[DRAFT_SIZE * glyph];
}

const uint8_t *nlq_glyph(const nl10_state &s, int code, int glyph)
{
    if ((s.flags & DOWNLOAD) && code >= 32 && code < 128) {
        return s.nlq_download[code - 32];
    }
    return (s.flags & NLQ_SET_B) ? nl.nlq_b[glyph] : nl.nlq_a[glyph];
}

double pitch_width(uint32_t flags)
{
    // Dots per character at 300 per inch: 30 is ten characters to the inch, 25 is twelve. NLQ has
    // a single pitch, whatever the elite and condensed flags say.
    if (flags & NLQ) {
        return 30;
    }
    if ((flags & ELITE) && (flags & CONDENSED)) {
        return 15;
    }
    return (flags & CONDENSED) ? 17.5 : (flags & ELITE) ? 25 : 30;
}

double scaled(const nl10_state &s, double w)
{
    w *= s.dot_size;
    return (s.flags & (DOUBLE_WIDTH | LINE_DOUBLE_WIDTH)) ? 2 * w : w;
}

double glyph_width(const nl10_state &s, int code)
{
    const uint8_t glyph = s.printable[code];
    if (glyph == NOT_PRINTABLE) {
        return 0;
    }
    double w = pitch_width(s.flags);
    if ((s.flags & PROPORTIONAL) && !(s.flags & NLQ)) {
        const uint8_t attribute = draft_glyph(s, code, glyph)[0];
        // A proportional glyph takes its share of the 11 columns: start 0 and end 10 at pica pitch
        // give 30 / 11 * 10 + 1, about 28.3, against the 28 dots that render_draft advances.
        w = w / 11 * ((attribute & 0x0F) - ((attribute >> 4) & 0x07)) + 1;
    }
    return scaled(s, w);
}

int space_width(const nl10_state &s) { return static_cast<int>(scaled(s, pitch_width(s.flags))); }

// ---- dots ----

void mark(nl10_state &s, int x, int r)
{
    // Clipping is left to this one place: bit images are not wrapped at the margin and can run
    // past the page, and a stamp reaches beyond its centre.
    if (x >= 0 && x < PAGE_WIDTH && r >= 0 && r < BAND_ROWS) {
        band_row(s, r)[x] = 1;
    }
}

// A dot centred on a whole position.
void plus_stamp(nl10_state &s, int x, int r)
{
    mark(s, x, r);
    mark(s, x - 1, r);
    mark(s, x + 1, r);
    mark(s, x, r - 1);
    mark(s, x, r + 1);
}

// A dot centred halfway between x and x + 1, for columns that fall on half positions.
void narrow_stamp(nl10_state &s, int x, int r)
{
    for (int dr = -1; dr <= 1; dr++) {
        mark(s, x, r + dr);
        mark(s, x + 1, r + dr);
    }
}

void underline(nl10_state &s, int from, int to, int row)
{
    for (int x = std::max(from, 0); x < to; x++) {
        // Tested on the page's own x, so the pattern of two dots on and two off runs unbroken from
        // one character to the next.
        if (x % 4 == 1) {
            narrow_stamp(s, x, row);
        }
    }
}

// At pica pitch the glyph's columns lie 2.5 dots apart and its pins 4 rows. Even columns fall on
// whole dots and get plus stamps, odd ones fall between two dots and get narrow stamps. Elite uses
// whole steps of 2 dots instead.
void render_draft(nl10_state &s, int code, uint32_t flags)
{
    const uint8_t *g = draft_glyph(s, code, s.printable[code]);
    const int attribute = g[0];
    int first = 0, end = 11;
    if (flags & PROPORTIONAL) {
        first = (attribute >> 4) & 0x07;
        end = attribute & 0x0F;
    }
    const int size = s.dot_size;
    const bool small = (flags & (SUPERSCRIPT | SUBSCRIPT)) != 0;
    // Halving the pin distance gives a script glyph half the height. A subscript starts 16 rows
    // lower, so its ninth pin row, 16 + 2 * 8 + 1 = 33, meets that of a full glyph, 4 * 8 + 1.
    const int d = small ? 2 : 4;
    const int base = (flags & SUBSCRIPT) ? 16 : 0;
    const int strikes = (flags & DOUBLE_STRIKE) ? 2 : 1;
    const int n = size * ((flags & (DOUBLE_WIDTH | LINE_DOUBLE_WIDTH)) ? 2 : 1);
    const int h = n / 2;
    const int bolds = (flags & EMPHASIZED) ? 2 : 1;
    const bool condensed = (flags & CONDENSED) && !(flags & (DOUBLE_STRIKE | EMPHASIZED));
    const bool elite = !condensed && (flags & ELITE);
    const int start_x = s.x;
    // The second test matters because the end nibble can be up to 15 while a glyph has only 11
    // columns.
    for (int j = first; j < end && j < 11; j++) {
        const uint8_t column = g[1 + j];
        for (int k = 0; k < 8; k++) {
            if (!(column & (0x80 >> k)) || (s.half_mode == 1 && k > 3) ||
                (s.half_mode == 2 && k < 4)) {
                continue;
            }
            const int v = (attribute & 0x80) ? k : k + 1;
            for (int t = 0; t < size; t++) {
                // The ninth pin row is left to the underline, which is drawn along the same band
                // row after the glyph.
                if ((flags & UNDERLINE) && v == 8 && t == 0) {
                    continue;
                }
                for (int m = 0; m < strikes; m++) {
                    const int row = base + d * (t + size * v) + 2 * m + 1;
                    for (int l = 0; l < bolds; l++) {
                        // The emphasized copy stands half a column to the right, so it takes a
                        // half position where the original has a whole one, and the reverse.
                        const bool narrow = n == 1 && (j + l) % 2 == 1;
                        for (int u = 0; u < n; u++) {
                            if (condensed) {
                                if (narrow) {
                                    narrow_stamp(s, s.x + l - 1, row);
                                } else {
                                    plus_stamp(s, s.x + 3 * u + 2 * l, row);
                                }
                            } else if (elite) {
                                plus_stamp(s, s.x + 3 * l + 4 * u, row);
                            } else if (narrow) {
                                narrow_stamp(s, s.x + 2 * l, row);
                            } else {
                                plus_stamp(s, s.x + 3 * l + 5 * u, row);
                            }
                        }
                    }
                }
            }
        }
        if (condensed) {
            s.x += n == 1 ? (j % 2 ? 1 : 2) : 3 * h;
        } else if (elite) {
            s.x += 2 * n;
        } else {
            // Columns advance 2 and 3 dots in turn: 6 * 2 + 5 * 3 = 27, and 3 more after the loop
            // make 30. At double width 11 * 5 and 5 more make 60.
            s.x += n == 1 ? (j % 2 ? 3 : 2) : 5 * h;
        }
    }
    if (condensed) {
        // At normal width the columns take 17 dots, and three characters out of five add one more,
        // which brings the average to 17.6, near the 17.5 of pitch_width.
        s.x += h + (s.characters % 5 % 2 == 0 ? n : 0);
    } else if (elite) {
        s.x += 3 * n;
    } else {
        s.x += 3 * n - h;
    }
    if (flags & UNDERLINE) {
        underline(s, start_x, s.x, base + 8 * size * d + 1);
    }
}

// The first 23 column bytes hold the even dot rows and the next 23 the odd ones, two band rows
// apart, so a glyph has 16 rows where draft has 8. Dot row 3, for example, is bit 0x40 of byte 24
// + j.
void render_nlq(nl10_state &s, int code)
{
    const uint8_t *g = nlq_glyph(s, code, s.printable[code]);
    const int size = s.dot_size;
    const int c = size * ((s.flags & (DOUBLE_WIDTH | LINE_DOUBLE_WIDTH)) ? 2 : 1);
    const int shift = (g[0] & 0x80) ? 0 : 1;
    const int first_row = s.half_mode == 2 ? 8 : 0;
    const int end_row = s.half_mode == 1 ? 8 : 16;
    const int start_x = s.x;
    for (int j = 0; j < 23; j++) {
        const bool plus = (j & 2) != 0 || c > 1;
        for (int sub = 0; sub < c; sub++) {
            for (int l = first_row; l < end_row; l++) {
                const uint8_t byte = g[(l % 2 ? 24 : 1) + j];
                if (!(byte & (0x80 >> (l / 2)))) {
                    continue;
                }
                const int row_index = l + shift;
                for (int m = 0; m < size; m++) {
                    if ((s.flags & UNDERLINE) && row_index == 16 && m == 0) {
                        continue;
                    }
                    const int row = 1 + 2 * (size * row_index + m);
                    const int x = s.x + sub - c / 2;
                    if (plus) {
                        plus_stamp(s, x, row);
                    } else {
                        narrow_stamp(s, x, row);
                    }
                }
            }
            // Four sub-columns take 5 dots: 23 of them take 29, and the last step of c makes 30.
            // At double width it is 58 + 2 = 60.
            s.x += (j * c + sub) % 4 == 1 ? 2 : 1;
        }
    }
    s.x += c;
    if (s.flags & UNDERLINE) {
        underline(s, start_x, s.x, 32 * size + 1);
    }
}

// The glyph as a gap in a solid block.
void render_reverse(nl10_state &s, int code)
{
    const uint8_t *g = draft_glyph(s, code, s.printable[code]);
    const int size = s.dot_size;
    const int c = size * ((s.flags & (DOUBLE_WIDTH | LINE_DOUBLE_WIDTH)) ? 2 : 1);
    for (int i = 0; i < 12; i++) {
        for (int sub = 0; sub < c; sub++) {
            for (int p = 0; p < 7; p++) {
                const uint8_t bit = static_cast<uint8_t>(0x80 >> p);
                // A position stays blank when the glyph has a dot in this column or in the one
                // before, so each gap is two columns wide. That needs 12 steps for 11 columns, and
                // the tests on i keep the index within 1 to 11.
                if ((i <= 10 && (g[1 + i] & bit)) || (i > 0 && (g[i] & bit))) {
                    continue;
                }
                for (int t = 0; t < size; t++) {
                    const int row = 1 + 4 * (size * p + t);
                    if (i % 2 == 0 || i == 7) {
                        plus_stamp(s, s.x, row);
                    }
                    if (i % 2 == 1) {
                        narrow_stamp(s, s.x, row);
                    }
                }
            }
            s.x += 2 + (i + sub) % 2;
        }
    }
}

// Prints one column and moves x by the pitch of the mode. Where the pitch is not whole, the column
// count picks the step: mode 2 alternates 3 and 2 dots for 2.5, mode 3 takes 5 dots in four
// columns, mode 5 takes 25 in six.
void bit_image_column(nl10_state &s, uint8_t byte)
{
    const int mode = s.bit_image;
    const bool cbm = mode == CBM_SINGLE || mode == CBM_REVERSE_SINGLE || mode == CBM_DOUBLE;
    // Counted modes use the number of columns still to come, which print_char lowers after this
    // call. CBM double density has no such number and keeps a counter of its own.
    const int c = mode == CBM_DOUBLE ? s.cbm_double_columns : s.bit_image_columns;
    if (mode == CBM_REVERSE_SINGLE) {
        // Bit 7 only marks the byte as data, and the loop below stops at 7 pins, so inverting it
        // too changes nothing.
        byte = static_cast<uint8_t>(~byte);
    }
    bool plus = true, second = false;
    int advance = 5;
    switch (mode) {
    case 2:
    case CBM_DOUBLE:
        plus = c % 2 == 1;
        advance = 2 + (c % 2 == 0 ? 1 : 0);
        break;
    case 3:
        plus = c % 4 != 0;
        advance = 1 + (c % 4 == 0 ? 1 : 0);
        break;
    case 4:
        plus = c % 4 != 3;
        advance = 4 - (c % 4 == 0 ? 1 : 0);
        break;
    case 5:
        second = c % 6 == 0;
        advance = second ? 5 : 4;
        break;
    case 6:
        plus = c % 3 == 2;
        advance = 3 + (c % 3 == 0 ? 1 : 0);
        break;
    default:
        break;
    }
    for (int p = 0; p < (cbm ? 7 : 8); p++) {
        // The two encodings run opposite ways: the top pin is the lowest bit in the CBM modes and
        // the highest bit in the others.
        const bool on = cbm ? (byte >> p) & 1 : (byte >> (7 - p)) & 1;
        if (!on) {
            continue;
        }
        const int row = 1 + 4 * p;
        if (plus) {
            plus_stamp(s, s.x, row);
        } else {
            narrow_stamp(s, s.x, row);
        }
        if (second) {
            plus_stamp(s, s.x + 1, row);
        }
    }
    s.x += advance;
    if (mode == CBM_DOUBLE) {
        s.cbm_double_columns++;
    }
}

bool in_cbm_bit_image(const nl10_state &s)
{
    return s.bit_image == CBM_SINGLE || s.bit_image == CBM_REVERSE_SINGLE ||
           s.bit_image == CBM_DOUBLE;
}

// ---- downloads ----

void check_download(uint8_t *glyph, bool nlq)
{
    // A draft attribute whose end lies outside 4-11, or whose width is under 4 columns, becomes
    // start 0 and end 10; its top bit is kept.
    if (!nlq) {
        const unsigned end = glyph[0] & 0x0Fu;
        const unsigned start = (glyph[0] >> 4) & 0x07u;
        bool repair = false;
        if (end < 4 || end > 11) {
            log_print_warning(nl.log, "Illegal prop-end value: %u\n", end);
            repair = true;
        }
        if (static_cast<int>(end) - static_cast<int>(start) < 4) {
            log_print_warning(nl.log, "Illegal character width: (s=%u, e=%u)\n", start, end);
            repair = true;
        }
        if (repair) {
            glyph[0] = static_cast<uint8_t>((glyph[0] & 0x80) | 0x0A);
        }
    }
    const int halves[2][2] = {{2, DRAFT_SIZE}, {25, NLQ_SIZE}};
    // The two NLQ halves are checked apart, since byte 24 is the first column of the odd rows and
    // no neighbour of byte 23.
    for (int h = 0; h < (nlq ? 2 : 1); h++) {
        const int first = nlq ? halves[h][0] : 2;
        const int end = nlq ? (h == 0 ? 24 : NLQ_SIZE) : DRAFT_SIZE;
        for (int i = first; i < end; i++) {
            // A pin may not strike in two neighbouring columns. The column before is compared as
            // already thinned, so 0xF0 three times becomes 0xF0, 0x00, 0xF0.
            const uint8_t repeated = glyph[i] & glyph[i - 1];
            for (int pin = 0; pin < 8; pin++) {
                if (repeated & (0x80 >> pin)) {
                    log_print_warning(nl.log, "Illegal dot col=%u, row=%u\n",
                                      static_cast<unsigned>(i - first + 2),
                                      static_cast<unsigned>(pin + 1));
                }
            }
            glyph[i] = static_cast<uint8_t>(glyph[i] & ~repeated);
        }
    }
}

// One byte of an ESC & download.
void download_byte(nl10_state &s, uint8_t byte)
{
    nl10_download &d = s.download;
    const int size = d.nlq ? NLQ_SIZE : DRAFT_SIZE;
    d.glyph[d.received++] = byte;
    if (d.received < size) {
        return;
    }
    // Glyphs for codes outside 32-127 are received and counted all the same, to keep the stream in
    // step, and then dropped.
    if (d.code >= 32 && d.code < 128) {
        check_download(d.glyph, d.nlq);
        std::memcpy(d.nlq ? s.nlq_download[d.code - 32] : s.draft_download[d.code - 32], d.glyph,
                    static_cast<size_t>(size));
    }
    d.received = 0;
    if (++d.code > d.last) {
        d = {};
        s.command_count = 0;
    }
}

// Goes through the current printable table, so the national glyphs and the slashed zero of this
// moment end up in the downloads. The NLQ copy comes from set A, whichever set is chosen.
void copy_rom_to_download(nl10_state &s)
{
    for (int code = 32; code < 128; code++) {
        const int glyph = s.printable[code] == NOT_PRINTABLE ? code : s.printable[code];
        std::memcpy(s.draft_download[code - 32], &nl.rom[DRAFT_SIZE * glyph], DRAFT_SIZE);
        std::memcpy(s.nlq_download[code - 32], nl.nlq_a[glyph], NLQ_SIZE);
    }
}

// ---- commands ----

bool is_on(uint8_t n) { return n == 1 || n == 49; }
bool is_off(uint8_t n) { return n == 0 || n == 48; }

// The numbers 1 and 0 and the characters "1" (49) and "0" (48) are accepted; any other parameter
// leaves the flag as it was.
void switch_flag(nl10_state &s, uint8_t n, uint32_t flag)
{
    if (is_on(n)) {
        s.flags |= flag;
    } else if (is_off(n)) {
        s.flags &= ~flag;
    }
}

int digit(uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

void start_bit_image(nl10_state &s, int mode, int columns)
{
    // No columns, no mode: else every later byte would be taken as one.
    if (columns > 0 && mode != BIT_IMAGE_NONE) {
        s.bit_image = mode;
        s.bit_image_columns = columns;
    }
}

void end_cbm_bit_image(nl10_state &s)
{
    if (in_cbm_bit_image(s)) {
        s.bit_image = BIT_IMAGE_NONE;
        s.spacing = 36;
    }
}

// Reads an ascending list of stops (ESC B, ESC D) as its bytes arrive:
// true when the list is complete.
bool tab_list(nl10_state &s, uint8_t *tabs)
{
    const int n = s.command_count - 2;  // stops received, the last included
    const uint8_t last = s.command[s.command_count - 1];
    // The stops 10, 20, 30, 0 end with n = 4, and 3 are kept; 10, 20, 15 ends at the 15, which is
    // swallowed and not stored. The test on n keeps the first stop from being compared with the
    // command letter. A list of 40 needs no end mark.
    const bool ends = last == 0 || (n > 1 && last <= s.command[s.command_count - 2]);
    if (!ends && n < TABS) {
        return false;
    }
    const int stops = ends ? n - 1 : n;
    std::memset(tabs, 0, TABS);
    std::memcpy(tabs, &s.command[2], static_cast<size_t>(stops));
    return true;
}

void replay_macro(nl10_state &s, int printer)
{
    s.replaying = true;
    uint8_t macro[MACRO_SIZE];
    // The replayed bytes may define a new macro, so they are read from a copy.
    std::memcpy(macro, s.macro, sizeof macro);
    for (int i = 0; i < MACRO_SIZE && macro[i] != 30; i++) {
        print_char(s, printer, macro[i]);
    }
    s.replaying = false;
}

// An escape sequence with its bytes so far: true when it is complete.
bool escape(nl10_state &s, int printer)
{
    // Called for each byte of the sequence and decides anew from the whole buffer. Returning false
    // leaves the buffer as it is for the next byte.
    const uint8_t *b = s.command;
    const int count = s.command_count;
    if (count < 2) {
        return false;
    }
    const uint8_t command = b[1];
    // Parameters each command takes.
    int needed = 0;
    switch (command) {
    case 16:
        needed = 2;
        break;
    case 25:
    case '!':
    case '-':
    case '3':
    case 'A':
    case 'J':
    case 'N':
    case 'Q':
    case 'R':
    case 'S':
    case 'W':
    case ']':
    case 'a':
    case 'h':
    case 'l':
    case 'p':
    case 'r':
    case 'x':
    case '~':
        needed = 1;
        break;
    case '%':
        needed = 2;
        break;
    case '*':
    case ':':
        needed = 3;
        break;
    case 'K':
    case 'L':
    case 'Y':
    case 'Z':
        needed = 2;
        break;
    case 'C':
        // ESC C 0 n gives inches and so needs one byte more than ESC C n.
        needed = count >= 3 && b[2] == 0 ? 2 : 1;
        break;
    case '&':
        needed = 3;
        break;
    case '+':
    case 'B':
    case 'D':
        needed = -1;  // lists of their own length
        break;
    default:
        break;
    }
    if (needed > 0 && count < 2 + needed) {
        return false;
    }
    const uint8_t n = count > 2 ? b[2] : 0;
    switch (command) {
    case 10:
        log_print_warning(nl.log, "Command 'reverse paper one line' (%i %i) not implemented.", 27,
                          10);
        break;
    case 12:
        log_print_warning(nl.log, "Command 'reverse paper to top of page' (%i %i) not implemented.",
                          27, 12);
        break;
    case 15:
        s.flags |= DOUBLE_WIDTH;
        break;
    case 16:
        s.x = std::min(256 * b[2] + b[3], 479) * 5 + 16;
        break;
    case 18:
        if (!(s.flags & ASCII_MODE)) {
            s.bit_image = CBM_REVERSE_SINGLE;
        }
        break;
    case 25:
        log_print_warning(nl.log, "Command 'auto-feed mode control' (%i %i %i) not implemented.",
                          27, 25, n);
        break;
    case '!':
        s.flags &= ~(ELITE | CONDENSED | DOUBLE_WIDTH | UNDERLINE);
        s.flags |= ((n & 0x01) ? ELITE : 0) | ((n & 0x02) ? PROPORTIONAL : 0) |
                   ((n & 0x04) ? CONDENSED : 0) | ((n & 0x08) ? EMPHASIZED : 0) |
                   ((n & 0x10) ? DOUBLE_STRIKE : 0) | ((n & 0x20) ? DOUBLE_WIDTH : 0) |
                   ((n & 0x80) ? UNDERLINE : 0);
        break;
    case '%':
        if (b[3] == 0) {
            switch_flag(s, b[2], DOWNLOAD);
        }
        break;
    case '&':
        if (b[3] > b[4]) {
            break;
        }
        s.download = {true, (s.flags & NLQ) != 0, b[3], b[4], 0, {}};
        return false;
    case '*': {
        static constexpr int modes[7] = {1, 2, 2, 3, 4, 5, 6};
        // A mode above 6 starts nothing, and the data after it is read as ordinary bytes. The
        // column count comes low byte first: 64 and 1 mean 320 columns.
        start_bit_image(s, b[2] < 7 ? modes[b[2]] : BIT_IMAGE_NONE, 256 * b[4] + b[3]);
        break;
    }
    case '+':
        if (n == 1) {
            // The buffer must be empty before the macro's bytes pass through the command
            // interpreter again.
            s.command_count = 0;
            // A macro holding ESC + 1 would replay itself without end.
            if (!s.replaying) {
                replay_macro(s, printer);
            }
            return true;
        }
        // A definition ends at a 30 or after 16 bytes. The 30 is stored too, since a replay stops
        // there.
        if (count < 3 || (b[count - 1] != 30 && count - 2 < MACRO_SIZE)) {
            return false;
        }
        std::memset(s.macro, 0, sizeof s.macro);
        std::memcpy(s.macro, &b[2], static_cast<size_t>(count - 2));
        break;
    case '-':
        switch_flag(s, n, UNDERLINE);
        break;
    case '0':
        s.spacing = 27;
        break;
    case '1':
        s.spacing = 21;
        break;
    case '2':
        s.spacing = 36;
        break;
    case '3':
        s.spacing = n;
        break;
    case '4':
        s.flags |= NLQ_SET_B;
        break;
    case '5':
        s.flags &= ~NLQ_SET_B;
        break;
    case ':':
        if (b[2] == 0 && b[3] == 0 && b[4] == 0) {
            copy_rom_to_download(s);
        }
        break;
    case '@':
        reset_state(s, true);
        return true;
    case 'A':
        // The parameter counts 1/72 inch, three steps each: 12 gives 36.
        s.spacing = 3 * n;
        break;
    case 'B':
        if (count < 3 || !tab_list(s, s.vtabs)) {
            return false;
        }
        break;
    case 'C':
        if (b[2] == 0) {
            log_print_warning(
                nl.log, "Command 'set page length to n inches' (%i %i %i %i) not implemented.", 27,
                'C', 0, b[3]);
        } else {
            log_print_warning(nl.log,
                              "Command 'set page length to n lines' (%i %i %i) not implemented.",
                              27, 'C', n);
        }
        break;
    case 'D':
        if (count < 3 || !tab_list(s, s.htabs)) {
            return false;
        }
        break;
    case 'E':
        s.flags |= EMPHASIZED;
        break;
    case 'F':
        s.flags &= ~EMPHASIZED;
        break;
    case 'G':
        s.flags |= DOUBLE_STRIKE;
        break;
    case 'H':
        s.flags &= ~DOUBLE_STRIKE;
        break;
    case 'J':
        s.command_count = 0;
        line_feed(s, printer, n);
        return true;
    case 'K':
        start_bit_image(s, 1, 256 * b[3] + b[2]);
        break;
    case 'L':
    case 'Y':
        start_bit_image(s, 2, 256 * b[3] + b[2]);
        break;
    case 'Z':
        start_bit_image(s, 3, 256 * b[3] + b[2]);
        break;
    case 'M':
        s.flags |= ELITE;
        break;
    case 'P':
        s.flags &= ~ELITE;
        break;
    case 'N':
        s.perforation_skip = n;
        break;
    case 'O':
        s.first_print_line = 0;
        s.perforation_skip = 0;
        break;
    case 'Q':
        // Measured in the pitch of this moment, so a later change of pitch does not move the
        // margin.
        s.right_margin = std::min(n * space_width(s) + 16, RIGHT_MARGIN);
        break;
    case 'R':
        // The national table has rows 0-7 only.
        if (n <= 7) {
            s.nationality = n;
        }
        select_charset(s);
        break;
    case 'S':
        if (is_off(n)) {
            s.flags = (s.flags | SUPERSCRIPT) & ~SUBSCRIPT;
        } else if (is_on(n)) {
            s.flags = (s.flags | SUBSCRIPT) & ~SUPERSCRIPT;
        }
        break;
    case 'T':
        s.flags &= ~(SUPERSCRIPT | SUBSCRIPT);
        break;
    case 'W':
        switch_flag(s, n, DOUBLE_WIDTH);
        break;
    case ']':
        switch_flag(s, n, ASCII_MODE);
        select_charset(s);
        break;
    case 'a':
        log_print_warning(nl.log, "Command 'set horizontal alignment' (%i %i %i) not implemented.",
                          27, 'a', n);
        break;
    case 'h': {
        // Pairs of dot size and half mode: 3 selects the upper half at size 2, and 6 the lower
        // half at size 4.
        static constexpr int sizes[7][2] = {{1, 0}, {2, 0}, {4, 0}, {2, 1}, {4, 1}, {2, 2}, {4, 2}};
        if (n < 7) {
            s.dot_size = sizes[n][0];
            s.half_mode = sizes[n][1];
        }
        break;
    }
    case 'l':
        s.left_margin = n * space_width(s) + 16;
        break;
    case 'p':
        switch_flag(s, n, PROPORTIONAL);
        break;
    case 'r':
        s.first_print_line = n;
        break;
    case 'x':
        switch_flag(s, n, NLQ);
        break;
    case '~':
        switch_flag(s, n, SLASHED_ZERO);
        select_charset(s);
        break;
    default:
        log_print_warning(nl.log, "Unsupported escape-sequence: %i %i", 27, command);
        break;
    }
    s.command_count = 0;
    return true;
}

void horizontal_tab(nl10_state &s)
{
    const int space = space_width(s);
    for (int i = 0; i < TABS && s.htabs[i] != 0; i++) {
        const int at = s.left_margin + s.htabs[i] * space;
        // The first stop in the list that lies right of x and inside the margin is taken; when
        // there is none, x stays.
        if (at > s.x && at < s.right_margin) {
            s.x = at;
            return;
        }
    }
}

// The command interpreter: true when the byte was taken by a command.
bool command(nl10_state &s, int printer, uint8_t byte)
{
    // Download bytes are taken first, as they can have any value and must not be read as commands.
    if (s.download.active) {
        download_byte(s, byte);
        return true;
    }
    if (s.command_count > COMMAND_SIZE - 1) {
        log_print_warning(nl.log, "ESC counter overflow");
        s.command_count = 0;
    }
    s.command[s.command_count++] = byte;
    const bool ascii = (s.flags & ASCII_MODE) != 0;
    bool done = true;
    switch (s.command[0]) {
    case 0:
    case 7:
        break;
    case 8:
        if (ascii) {
            s.x -= space_width(s);
        } else {
            // At 21 steps a line feeds 28 rows, the height of 7 pins 4 rows apart, so lines of bit
            // image touch.
            s.bit_image = CBM_SINGLE;
            s.spacing = 21;
        }
        break;
    case 9:
        if (ascii) {
            horizontal_tab(s);
        } else {
            s.bit_image = CBM_DOUBLE;
            s.spacing = 21;
        }
        break;
    case 10:
        s.command_count = 0;
        line_feed(s, printer, s.spacing);
        return true;
    case 11:
        s.command_count = 0;
        vertical_tab(s, printer);
        return true;
    case 12:
        s.command_count = 0;
        eject_page(s, printer);
        return true;
    case 13:
        s.command_count = 0;
        // A carriage return feeds a line as well, and it ends quote mode, so an open quote does
        // not reach the next line.
        line_feed(s, printer, s.spacing);
        s.x = s.left_margin;
        s.flags &= ~(LINE_DOUBLE_WIDTH | QUOTE);
        s.characters = 0;
        return true;
    case 14:
        if (ascii) {
            s.flags |= LINE_DOUBLE_WIDTH;
        } else {
            s.flags |= DOUBLE_WIDTH;
            end_cbm_bit_image(s);
        }
        break;
    case 15:
        if (ascii) {
            s.flags |= CONDENSED;
        } else {
            s.flags &= ~DOUBLE_WIDTH;
            end_cbm_bit_image(s);
        }
        break;
    case 16:
        // The count includes the code itself, so two digits are awaited. Column 79 is the last: 79
        // * 30 + 16 = 2386.
        done = s.command_count == 3;
        if (done) {
            s.x = std::min(10 * digit(s.command[1]) + digit(s.command[2]), 79) * 30 + 16;
        }
        break;
    case 17:
        s.flags |= CBM_LOWER;
        select_charset(s);
        break;
    case 18:
        if (ascii) {
            s.flags &= ~ELITE;
        } else {
            s.flags |= CBM_REVERSE;
        }
        break;
    case 19:
        if (!ascii) {
            s.first_print_line = 0;
            s.perforation_skip = 0;
        }
        break;
    case 20:
        if (ascii) {
            s.flags |= DOUBLE_WIDTH | LINE_DOUBLE_WIDTH;
        }
        break;
    case 26:
        done = s.command_count == 3;
        // Count and data byte are taken in any mode, but they print only in a CBM bit image and
        // when the data byte has bit 7 set.
        if (done && in_cbm_bit_image(s) && (s.command[2] & 0x80)) {
            for (int i = 0; i < s.command[1]; i++) {
                bit_image_column(s, s.command[2]);
            }
        }
        break;
    case 27:
        // The result is not needed: escape empties the buffer itself when it is done and keeps it
        // while bytes are still to come.
        escape(s, printer);
        return true;
    case 145:
        s.flags &= ~CBM_LOWER;
        select_charset(s);
        break;
    case 146:
        s.flags &= ~CBM_REVERSE;
        break;
    case 147:
        if (!ascii) {
            s.perforation_skip = 6;
        }
        break;
    default:
        // Not a command, so the byte is taken out of the buffer again and left to be printed.
        s.command_count = 0;
        return false;
    }
    if (done) {
        s.command_count = 0;
    }
    return true;
}

int listing_pointer(int code)
{
    int at;
    // 13 is left out so that a carriage return keeps its effect inside quotes.
    if (code >= 1 && code <= 31 && code != 13) {
        at = LISTING_CONTROL + 2 * code;
    } else if (code >= 128 && code <= 159) {
        at = LISTING_CBM + 2 * code;
    } else {
        return 0;
    }
    // Pointers are stored high byte first, and the top bit is not used in the offset. A blank ROM
    // gives 0, which the caller takes as no listing.
    return ((nl.rom[at] << 8) | nl.rom[at + 1]) & 0x7FFF;
}

void print_char(nl10_state &s, int printer, uint8_t byte)
{
    // Counted columns come before all other handling, since any byte value can be one.
    if (s.bit_image >= 1 && s.bit_image <= 6) {
        bit_image_column(s, byte);
        if (--s.bit_image_columns <= 0) {
            s.bit_image = BIT_IMAGE_NONE;
        }
        return;
    }
    // Bytes below 128 still act as commands in these modes, and a pending command gets its
    // parameters even when they have bit 7 set.
    if (in_cbm_bit_image(s) && (byte & 0x80) && s.command_count == 0 && !s.download.active) {
        bit_image_column(s, byte);
        return;
    }
    // A listing's bytes are printed as they are: a string holding a listed
    // code would expand without end, and one without its end mark stops at
    // the ROM's end.
    if ((s.flags & QUOTE) && !s.listing && s.command_count == 0 && !s.download.active) {
        const int at = listing_pointer(byte);
        if (at != 0) {
            s.listing = true;
            for (int i = at; i < NL10_ROM_SIZE && nl.rom[i] != 0xFF; i++) {
                print_char(s, printer, nl.rom[i]);
            }
            s.listing = false;
            return;
        }
    }
    // A first print line beyond the page feeds no further than its end.
    while (s.line <= s.first_print_line) {
        if (line_feed(s, printer, s.spacing)) {
            break;
        }
    }
    s.x = std::max(s.x, s.left_margin);
    // Parameters of a command are no characters.
    const bool parameter = s.command_count != 0 || s.download.active;
    const double w = parameter ? 0 : glyph_width(s, byte);
    // The 80th character still fits, since 16 + 80 * 30 = 2416 is not above the margin; the 81st
    // goes to the next line.
    if (s.x + w > s.right_margin) {
        line_feed(s, printer, s.spacing);
        s.x = s.left_margin;
        s.characters = 0;
    }
    if (s.perforation_skip >= 1) {
        // ESC 3 0 and ESC A 0 leave no spacing to divide by.
        // A skip longer than the page would otherwise eject a blank page
        // for every byte: at a page's first line there is nothing to skip.
        const int per_line = std::max(1, 4 * s.spacing / 3);
        if (s.line > 1 && s.line > 3168 / per_line - s.perforation_skip) {
            eject_page(s, printer);
        }
    }
    if (command(s, printer, byte)) {
        return;
    }
    if (byte == 34) {
        s.flags ^= QUOTE;
    }
    if (s.printable[byte] != NOT_PRINTABLE) {
        if (s.flags & NLQ) {
            // Script characters are drawn from the draft glyphs. The mask keeps both double
            // widths, the underline and the two script flags, and drops elite, condensed and
            // proportional, so the advance stays at the 30 dots that glyph_width counts for NLQ.
            if (s.flags & (SUPERSCRIPT | SUBSCRIPT)) {
                render_draft(s, byte, s.flags & 0xF8u);
            } else {
                render_nlq(s, byte);
            }
        } else if (s.flags & CBM_REVERSE) {
            render_reverse(s, byte);
        } else {
            render_draft(s, byte, s.flags);
        }
    }
    s.characters++;
}

// ---- the driver's operations ----

page_geometry page() { return {PAGE_WIDTH, PAGE_HEIGHT, 300, 300, nl.palette}; }

int nl10_open(int printer, int secondary)
{
    nl10_state &s = nl.states[printer];
    int result = 0;
    // The output is opened once and kept for later jobs, so a further open leaves the page
    // position alone and only chooses the character set.
    if (!s.output_open) {
        const page_geometry geometry = page();
        result = output_select_open(printer, &geometry);
        s.output_open = true;
        s.steps = 0;
        s.rows = 0;
    }
    if (secondary == 7) {
        s.flags |= CBM_LOWER;
    } else {
        s.flags &= ~CBM_LOWER;
    }
    select_charset(s);
    return result;
}

// The output stays open, so the next job goes on below this one on the same page;
// drv_nl10_shutdown closes it.
int nl10_close(int, int) { return 0; }

int nl10_putc(int printer, int, uint8_t byte)
{
    print_char(nl.states[printer], printer, byte);
    return 0;
}

int nl10_getc(int, int, uint8_t *byte)
{
    *byte = 0x80;
    return 0;
}

// Dots still in the band wait until the paper moves.
int nl10_flush(int, int) { return 0; }

int nl10_formfeed(int printer)
{
    nl10_state &s = nl.states[printer];
    if (s.output_open) {
        eject_page(s, printer);
    }
    return 0;
}

const printer_driver nl10_driver = {"nl10",    nl10_open,  nl10_close,   nl10_putc,
                                    nl10_getc, nl10_flush, nl10_formfeed};

void build_nlq_tables()
{
    for (int g = 0; g < ROM_GLYPHS; g++) {
        // Each glyph is joined from two places in the ROM: 24 bytes with the attribute and the
        // even rows, then 23 bytes of odd rows from records that are also 24 bytes apart.
        std::memcpy(nl.nlq_a[g], &nl.rom[NLQ_A_FIRST + 24 * g], 24);
        std::memcpy(&nl.nlq_a[g][24], &nl.rom[NLQ_A_LAST + 24 * g], 23);
        std::memcpy(nl.nlq_b[g], &nl.rom[NLQ_B_FIRST + 24 * g], 24);
        std::memcpy(&nl.nlq_b[g][24], &nl.rom[NLQ_B_LAST + 24 * g], 23);
    }
    // The other glyphs are made from draft ones. Draft column 2c becomes NLQ columns 4c and 4c + 2
    // in both halves: for c = 5, draft byte 11 goes to bytes 21, 23, 44 and 46. The top attribute
    // bit is carried over.
    for (int g = ROM_GLYPHS; g < NLQ_GLYPHS; g++) {
        const uint8_t *draft = &nl.rom[DRAFT_SIZE * g];
        uint8_t glyph[NLQ_SIZE] = {};
        glyph[0] = (draft[0] & 0x80) ? 0xFF : 0x00;
        for (int c = 0; c < 6; c++) {
            const uint8_t column = draft[2 * c + 1];
            glyph[4 * c + 1] = glyph[4 * c + 3] = glyph[4 * c + 24] = glyph[4 * c + 26] = column;
        }
        std::memcpy(nl.nlq_a[g], glyph, NLQ_SIZE);
        std::memcpy(nl.nlq_b[g], glyph, NLQ_SIZE);
    }
}

}  // namespace

int drv_nl10_load_rom()
{
    // Cleared first, so that a failed load leaves blank glyphs and not those of an earlier ROM.
    std::memset(nl.nlq_a, 0, sizeof nl.nlq_a);
    std::memset(nl.nlq_b, 0, sizeof nl.nlq_b);
    if (sysfile_load_rom(ROM_NAME, nl.rom, NL10_ROM_SIZE, NL10_ROM_SIZE) < 0) {
        std::memset(nl.rom, 0, sizeof nl.rom);
        log_print_error(nl.log, "Could not load NL-10 ROM file '%s'.", ROM_NAME);
        return -1;
    }
    // The string's closing zero is left out of the comparison. A mismatch only gives a warning,
    // and the ROM is used.
    if (std::memcmp(&nl.rom[ROM_ID_AT], ROM_ID, sizeof ROM_ID - 1) != 0) {
        log_print_warning(nl.log, "Invalid NL-10 ROM file.");
    }
    build_nlq_tables();
    return 0;
}

void drv_nl10_register() { driver_select_register(&nl10_driver); }

int drv_nl10_init()
{
    if (nl.log == LOG_DEFAULT) {
        nl.log = log_open_channel("NL10");
    }
    // The states are set up before the ROM is loaded, because a failed load returns early.
    for (nl10_state &s : nl.states) {
        s.output_open = false;
        s.steps = 0;
        s.rows = 0;
        power_up(s);
    }
    if (drv_nl10_load_rom() < 0) {
        return -1;
    }
    static const char *const colour_names[2] = {"Black", "White"};
    palette_dispose(nl.palette);
    nl.palette = palette_allocate(2, colour_names);
    if (palette_read_file(PALETTE_NAME, nl.palette) < 0) {
        log_print_error(nl.log, "Cannot load palette file `%s'.", PALETTE_NAME);
        // Two black entries would print black pages: without the file the
        // output's black on white is used.
        palette_dispose(nl.palette);
        nl.palette = nullptr;
        return -1;
    }
    log_print_message(nl.log, "Printer driver initialized.");
    return 0;
}

void drv_nl10_reset()
{
    // Macros and downloads are lost, while the open output and its row count are kept.
    for (nl10_state &s : nl.states) {
        power_up(s);
    }
}

void drv_nl10_shutdown()
{
    palette_dispose(nl.palette);
    nl.palette = nullptr;
    for (int printer = 0; printer < PRINTER_COUNT; printer++) {
        nl10_state &s = nl.states[printer];
        // Outputs are still open here when printing took place, because nl10_close leaves them so.
        if (s.output_open) {
            output_select_close(printer);
            s.output_open = false;
        }
    }
    if (nl.log != LOG_DEFAULT) {
        log_close_channel(nl.log);
        nl.log = LOG_DEFAULT;
    }
}
