// VIC-II display modes: the nine draw modes of the raster engine (eight
// combinations of ECM, BMM and MCM, and the idle mode) and the mode switch
// within a line. vicii_draw_init and vicii_update_video_mode are declared
// with the chip record.
#pragma once

#include <cstdint>

// Byte of the raster's foreground mask that holds text column 0.
constexpr int vicii_foreground_mask_column0 = (32 + 160) / 8 + 1;
