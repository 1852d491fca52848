// Printers: three of them, 0 on serial unit 4, 1 on unit 5 and 2 on the
// user port. Each is a pipeline: an interface takes the computer's bytes, a
// driver interprets them like a real printer, an output writes what the
// driver produces to a host text device or into page images. The driver and
// the output of each printer are chosen by name through configuration keys.
#pragma once

#include <cstdint>

struct color_palette;

constexpr int PRINTER_COUNT = 3;
constexpr int PRINTER_USERPORT = 2;

// What a driver hands its output at open: the page in dots and lines, the
// resolution in dots per inch, and the ink (entry 0) and paper (entry 1)
// colours, or none.
struct page_geometry {
    int width;
    int height;
    int dpi_x;
    int dpi_y;
    const color_palette *palette;
};

// A driver: open and close a job, interpret one byte (0, negative on
// failure), pass a read and a flush on to the output, eject the page.
struct printer_driver {
    const char *name;
    int (*open)(int printer, int secondary);
    int (*close)(int printer, int secondary);
    int (*putc)(int printer, int secondary, uint8_t byte);
    int (*getc)(int printer, int secondary, uint8_t *byte);
    int (*flush)(int printer, int secondary);
    int (*formfeed)(int printer);
};

// An output: takes a character, or one dot as "*" (ink) or anything else
// (paper) from the dot-matrix drivers, with 10 ending a row.
struct printer_output {
    const char *name;
    int (*open)(int printer, const page_geometry *geometry);
    int (*close)(int printer);
    int (*putc)(int printer, uint8_t byte);
    int (*getc)(int printer, uint8_t *byte);
    int (*flush)(int printer);
};

// The current driver's page eject (the menus feed a page on printer 4 or 5).
int printer_send_formfeed(int printer);
