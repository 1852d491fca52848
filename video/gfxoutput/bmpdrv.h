// The "BMP" screenshot writer: an uncompressed palette bitmap at 1, 4 or 8
// bits per pixel. The printers use its open, write and close directly.
#pragma once

struct graphics_output_driver;

void bmpdrv_setup();
graphics_output_driver *bmpdrv_driver();
