// The "graphics" printer output: rows of dot characters ("*" ink, anything
// else paper, 10 ends a row) become the rows of page images, one BMP file per
// page. The pages of a job are named after the printer's text device name
// ("prngfx" when it has none) with a page counter: N01.bmp, N02.bmp, ...
#pragma once

#include <cstdint>

struct screenshot_record;

void output_graphics_register();
// Finishes the page of every printer whose output is still open (a job whose
// output key changed under it).
void output_graphics_shutdown();

// The image writer's line converter: the row of the printer being written,
// whatever line is asked for. Mode 0: a palette index per dot (0 ink, 1
// paper); mode 1: red, green, blue and 0 per dot.
void output_graphics_convert_line(screenshot_record *record, uint8_t *data, int line, int mode);
