// The "PNG" screenshot writer: a true-colour image through libpng.
#pragma once

struct graphics_output_driver;

void pngdrv_setup();
graphics_output_driver *pngdrv_driver();
