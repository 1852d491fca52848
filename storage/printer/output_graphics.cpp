/*
 * Builds page images from dot characters, with separate state for each printer. graphics_putc
 * gathers a row in the state's line; a 10 hands it to the image driver, which fetches the dots
 * back through output_graphics_convert_line. That converter finds its row through
 * og.current_printer, so write_row sets this before each write. A page is opened by its first row
 * end and closed when it is full, or padded with blank rows when the job closes.
 */
#include "storage/printer/output_graphics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

constexpr uint8_t BLANK = 0x20;
constexpr uint8_t INK = '*';

const char *const text_device_keys[PRINTER_COUNT] = {"Printer4TextDevice", "Printer5TextDevice",
                                                     "PrinterUserportTextDevice"};

struct output_graphics_state {
    bool open;
    graphics_output_driver *driver;
    screenshot_record record;
    // The ink and paper of the job, copied from the driver's palette.
    palette_entry colours[2];
    color_palette palette;
    std::vector<uint8_t> line;  // one character per dot column
    std::string base;           // the page file names without their counter
    int page_number;            // of the page open or last written
    bool page_open;
    bool page_file;  // the open page's file was created
    int column;
    int lines;  // rows on the current page
};

struct output_graphics_module {
    output_graphics_state printers[PRINTER_COUNT];
    int current_printer;  // whose row the line converter reads
};

output_graphics_module og;

std::string base_name(int printer)
{
    int device = 0;
    const char *name = nullptr;
    // The device key counts from 0 but the name keys from 1: a value of 0 reads
    // "PrinterTextDevice1".
    if (resource_get_value(text_device_keys[printer], &device) < 0 ||
        resource_get_by_format("PrinterTextDevice%d", &name, device + 1) < 0 || name == nullptr ||
        *name == '\0') {
        return "prngfx";
    }
    return name;
}

// Without colours of the driver's the pages are black on white.
const palette_entry black_on_white[2] = {{nullptr, 0x00, 0x00, 0x00, 0},
                                         {nullptr, 0xFF, 0xFF, 0xFF, 0}};

bool has_ink_and_paper(const color_palette *palette)
{
    return palette != nullptr && palette->num_entries >= 2 && palette->entries != nullptr;
}

void use_colours(output_graphics_state &s, const color_palette *palette)
{
    const palette_entry *from = has_ink_and_paper(palette) ? palette->entries : black_on_white;
    for (int i = 0; i < 2; i++) {
        s.colours[i] = from[i];
        // The name pointer belongs to the source palette, so the job's copy does not hold on to
        // it.
        s.colours[i].name = nullptr;
    }
    // The palette points into the state itself, and the record points at the palette, so the state
    // must stay at its address while the job is open.
    s.palette = {2, s.colours};
}

void write_row(output_graphics_state &s, int printer)
{
    og.current_printer = printer;
    if (s.page_file) {
        s.driver->write(&s.record);
    }
    // The size is kept and just the contents are blanked, so a short next row is paper up to the
    // right edge.
    s.line.assign(s.line.size(), BLANK);
    s.column = 0;
    // Rows count even when the page has no file, so that page breaks fall in the same places.
    s.lines++;
}

void open_page(output_graphics_state &s)
{
    s.page_number++;
    // The counter has at least two digits: page 1 of "prngfx" is "prngfx01", page 100 is
    // "prngfx100".
    const std::string name = str_format("%s%02d", s.base.c_str(), s.page_number);
    s.page_file = s.driver->open(&s.record, name.c_str()) >= 0;
    if (!s.page_file) {
        log_print_error(
            LOG_DEFAULT, "Cannot create the printer page `%s'.",
            graphics_output_file_path(name.c_str(), s.driver->default_extension).c_str());
    }
    // A page whose file failed still counts as open: its rows are dropped, and the next page tries
    // a new file.
    s.page_open = true;
    // The row that caused the opening is already in line; resetting the column does not erase it,
    // so it is still written as the page's first.
    s.column = 0;
    s.lines = 0;
}

void close_page(output_graphics_state &s)
{
    if (s.page_file) {
        s.driver->close(&s.record);
    }
    s.page_file = false;
    s.page_open = false;
}

int graphics_close(int printer)
{
    output_graphics_state &s = og.printers[printer];
    if (!s.open) {
        return 0;
    }
    if (s.page_open) {
        // The unfinished row goes out first, blank or not. There is room for it, because
        // graphics_putc closes a page as soon as it is full. With height 5 and 2 rows written,
        // this makes 3 and the loop adds the last 2.
        write_row(s, printer);
        while (s.lines < static_cast<int>(s.record.height)) {
            write_row(s, printer);
        }
        close_page(s);
    }
    s = {};
    return 0;
}

int graphics_open(int printer, const page_geometry *geometry)
{
    graphics_output_driver *driver = graphics_output_find_driver("BMP");
    // The width must be positive because graphics_putc stores into the row without checking that
    // it has a cell.
    if (driver == nullptr || geometry->width <= 0 || geometry->height <= 0) {
        return -1;
    }
    // A job left open when the output key changed under it ends here.
    graphics_close(printer);
    output_graphics_state &s = og.printers[printer];
    s.driver = driver;
    s.base = base_name(printer);
    use_colours(s, geometry->palette);
    s.record = {};
    s.record.palette = &s.palette;
    s.record.width = static_cast<unsigned int>(geometry->width);
    s.record.height = static_cast<unsigned int>(geometry->height);
    s.record.dpi_x = static_cast<unsigned int>(geometry->dpi_x);
    s.record.dpi_y = static_cast<unsigned int>(geometry->dpi_y);
    s.record.first_displayed_line = 0;
    s.record.convert_line = output_graphics_convert_line;
    s.line.assign(static_cast<size_t>(geometry->width), BLANK);
    s.page_number = 0;
    s.page_open = false;
    s.page_file = false;
    s.column = 0;
    s.lines = 0;
    s.open = true;
    return 0;
}

int graphics_putc(int printer, uint8_t byte)
{
    output_graphics_state &s = og.printers[printer];
    if (!s.open) {
        return -1;
    }
    if (byte != 10) {
        s.line[static_cast<size_t>(s.column)] = byte;
        // Past the last cell every character overwrites it.
        if (s.column < static_cast<int>(s.line.size()) - 1) {
            s.column++;
        }
        return 0;
    }
    if (!s.page_open) {
        open_page(s);
    }
    write_row(s, printer);
    // With height 5 the fifth row end closes the page, and the sixth opens the next one.
    if (s.lines >= static_cast<int>(s.record.height)) {
        close_page(s);
    }
    return 0;
}

// Nothing can be read back: 0 is returned and the caller's byte is left untouched.
int graphics_getc(int, uint8_t *) { return 0; }

int graphics_flush(int) { return 0; }

const printer_output graphics_output = {"graphics",    graphics_open, graphics_close,
                                        graphics_putc, graphics_getc, graphics_flush};

}  // namespace

void output_graphics_register() { output_select_register(&graphics_output); }

void output_graphics_shutdown()
{
    for (int printer = 0; printer < PRINTER_COUNT; printer++) {
        graphics_close(printer);
    }
    // Cleared after the closes, which still need each state's record and driver to finish its
    // page.
    og = {};
}

void output_graphics_convert_line(screenshot_record *record, uint8_t *data, int, int mode)
{
    const output_graphics_state &s = og.printers[og.current_printer];
    if (mode != 0 && mode != 1) {
        log_print_error(LOG_DEFAULT, "Invalid mode %i.", mode);
        return;
    }
    // The smaller of the two widths keeps the loop inside both the gathered row and the image row.
    const size_t width = std::min(static_cast<size_t>(record->width), s.line.size());
    for (size_t x = 0; x < width; x++) {
        const bool ink = s.line[x] == INK;
        if (mode == 0) {
            data[x] = ink ? 0 : 1;
        } else {
            const palette_entry *colours =
                has_ink_and_paper(record->palette) ? record->palette->entries : black_on_white;
            const palette_entry &e = colours[ink ? 0 : 1];
            // Each dot takes four bytes: dot 3 fills data[12] to data[15].
            data[4 * x] = e.red;
            data[4 * x + 1] = e.green;
            data[4 * x + 2] = e.blue;
            data[4 * x + 3] = 0;
        }
    }
}
