#include "storage/printer/drv_mps803.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/sysfile.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"
#include "video/palette.h"

namespace {

constexpr int LINE_WIDTH = 480;  // dot columns
constexpr int ROWS = 7;
constexpr int GLYPH_WIDTH = 6;
constexpr int SECOND_SET = 256;  // glyph number of the second character set's first

constexpr const char *CHARSET_NAME = "mps803";
constexpr const char *PALETTE_NAME = "mps803.tpl";

enum : int {
    REVERSE = 0x01,
    SECOND_CHARSET = 0x02,
    BIT_IMAGE = 0x04,
    DOUBLE_WIDTH = 0x08,
    REPEAT_EXPECTED = 0x10,
    ESCAPE = 0x20,
};

// The printer's line and modes. Zero at program start and never reset: a
// job starts where the previous one left the printer.
struct mps803_state {
    uint8_t dots[LINE_WIDTH][ROWS];  // a column's seven rows together
    int graphic_columns;             // received since bit-image mode or the repeat code began
    int repeat_count;
    int position;  // the next dot column to draw
    int pending_arguments;
    uint8_t arguments[2];
    int flags;
};

mps803_state printers[PRINTER_COUNT];

struct mps803_module {
    uint8_t charset[MPS803_CHARSET_SIZE];
    color_palette *palette;  // ink and paper; none when its file could not be read
    log_channel log = LOG_DEFAULT;
};

mps803_module mps;

void print_line(mps803_state &s, int printer)
{
    for (int row = 0; row < ROWS; row++) {
        for (int column = 0; column < LINE_WIDTH; column++) {
            output_select_putc(printer, s.dots[column][row] ? '*' : ' ');
        }
        output_select_putc(printer, 10);
    }
    // A text line is followed by three empty rows; bit-image lines touch.
    if (!(s.flags & BIT_IMAGE)) {
        for (int i = 0; i < 3; i++) {
            output_select_putc(printer, 10);
        }
    }
    s.position = 0;
    std::memset(s.dots, 0, sizeof s.dots);
}

int digit_value(uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// Copies the last graphic columns before the position to the position, as
// often as the repeat count says. Only columns on the line are copied; once
// the position is past the line the rest would fall beyond it.
void repeat(mps803_state &s)
{
    const int n = s.graphic_columns;
    for (int i = 0; i < s.repeat_count && s.position < LINE_WIDTH; i++) {
        const int first = std::max(0, n - s.position);
        const int end = std::min(n, LINE_WIDTH - s.position);
        for (int k = first; k < end; k++) {
            std::memcpy(s.dots[s.position + k], s.dots[s.position - n + k], ROWS);
        }
        s.position = std::min(s.position + n, LINE_WIDTH);
    }
}

void set_dot(mps803_state &s, int column, int row, uint8_t dot)
{
    if (column < LINE_WIDTH) {
        s.dots[column][row] = dot;
    }
}

void draw_glyph(mps803_state &s, int glyph)
{
    const uint8_t reverse = (s.flags & REVERSE) ? 1 : 0;
    const bool twice = (s.flags & DOUBLE_WIDTH) != 0;
    for (int row = 0; row < ROWS; row++) {
        const uint8_t bits = mps.charset[glyph * ROWS + row];
        for (int k = 0; k < GLYPH_WIDTH; k++) {
            const uint8_t dot = static_cast<uint8_t>(((bits >> (7 - k)) & 1) ^ reverse);
            if (twice) {
                set_dot(s, s.position + 2 * k, row, dot);
                set_dot(s, s.position + 2 * k + 1, row, dot);
            } else {
                set_dot(s, s.position + k, row, dot);
            }
        }
    }
    s.position += twice ? 2 * GLYPH_WIDTH : GLYPH_WIDTH;
}

// 14 and 15 end a bit image: its columns are repeated first.
void end_bit_image(mps803_state &s)
{
    if (s.flags & BIT_IMAGE) {
        repeat(s);
        s.flags &= ~BIT_IMAGE;
    }
}

void drv_mps803_print_char(mps803_state &s, int printer, uint8_t byte)
{
    if (s.position >= LINE_WIDTH) {
        print_line(s, printer);
    }
    if (s.pending_arguments > 0) {
        s.arguments[2 - s.pending_arguments] = byte;
        if (--s.pending_arguments == 0) {
            // After an escape a dot column, else two digits of a character column.
            s.position = (s.flags & ESCAPE)
                             ? s.arguments[0] * 256 + s.arguments[1]
                             : (digit_value(s.arguments[0]) * 10 + digit_value(s.arguments[1])) *
                                   GLYPH_WIDTH;
            s.flags &= ~ESCAPE;
        }
        return;
    }
    if ((s.flags & ESCAPE) && byte != 16) {
        s.flags &= ~ESCAPE;
    }
    if (s.flags & REPEAT_EXPECTED) {
        s.repeat_count = byte;
        s.flags &= ~REPEAT_EXPECTED;
        return;
    }
    if ((s.flags & BIT_IMAGE) && (byte & 0x80)) {
        for (int row = 0; row < ROWS; row++) {
            s.dots[s.position][row] = (byte >> (6 - row)) & 1;
        }
        s.position++;
        s.graphic_columns++;
        return;
    }
    switch (byte) {
    case 8:
        s.flags |= BIT_IMAGE;
        s.graphic_columns = 0;
        return;
    case 10:
        print_line(s, printer);
        return;
    case 13:
        s.flags &= ~SECOND_CHARSET;
        print_line(s, printer);
        return;
    case 14:
        s.flags |= DOUBLE_WIDTH;
        end_bit_image(s);
        return;
    case 15:
        s.flags &= ~DOUBLE_WIDTH;
        end_bit_image(s);
        return;
    case 16:
        s.pending_arguments = 2;
        return;
    case 17:
        s.flags &= ~SECOND_CHARSET;
        return;
    case 18:
        s.flags |= REVERSE;
        return;
    case 26:
        s.flags |= REPEAT_EXPECTED;
        s.repeat_count = 0;
        s.graphic_columns = 0;
        return;
    case 27:
        s.flags |= ESCAPE;
        return;
    case 145:
        s.flags |= SECOND_CHARSET;
        return;
    case 146:
        s.flags &= ~REVERSE;
        return;
    default:
        break;
    }
    if (!(s.flags & BIT_IMAGE)) {
        draw_glyph(s, byte + ((s.flags & SECOND_CHARSET) ? SECOND_SET : 0));
    }
}

// 72 dots per inch both ways.
page_geometry page() { return {LINE_WIDTH, 594, 72, 72, mps.palette}; }

int mps803_open(int printer, int secondary)
{
    if (secondary == 7) {
        printers[printer].flags |= SECOND_CHARSET;
    }
    const page_geometry geometry = page();
    return output_select_open(printer, &geometry);
}

int mps803_close(int printer, int) { return output_select_close(printer); }

int mps803_putc(int printer, int, uint8_t byte)
{
    drv_mps803_print_char(printers[printer], printer, byte);
    return 0;
}

int mps803_getc(int printer, int, uint8_t *byte) { return output_select_getc(printer, byte); }

int mps803_flush(int printer, int) { return output_select_flush(printer); }

int mps803_formfeed(int) { return 0; }

const printer_driver mps803_driver = {"mps803",    mps803_open,  mps803_close,   mps803_putc,
                                      mps803_getc, mps803_flush, mps803_formfeed};

}  // namespace

void drv_mps803_register() { driver_select_register(&mps803_driver); }

int drv_mps803_init()
{
    if (mps.log == LOG_DEFAULT) {
        mps.log = log_open_channel("MPS-803");
    }
    if (sysfile_load_rom(CHARSET_NAME, mps.charset, MPS803_CHARSET_SIZE, MPS803_CHARSET_SIZE) < 0) {
        log_print_error(mps.log, "Could not load MPS-803 charset '%s'.", CHARSET_NAME);
        std::memset(mps.charset, 0, sizeof mps.charset);
    }
    static const char *const colour_names[2] = {"Black", "White"};
    palette_dispose(mps.palette);
    mps.palette = palette_allocate(2, colour_names);
    if (palette_read_file(PALETTE_NAME, mps.palette) < 0) {
        log_print_error(mps.log, "Cannot load palette file `%s'.", PALETTE_NAME);
        // Two black entries would print black pages: without the file the
        // output's black on white is used.
        palette_dispose(mps.palette);
        mps.palette = nullptr;
        return -1;
    }
    return 0;
}

void drv_mps803_shutdown()
{
    palette_dispose(mps.palette);
    mps.palette = nullptr;
    if (mps.log != LOG_DEFAULT) {
        log_close_channel(mps.log);
        mps.log = LOG_DEFAULT;
    }
}
