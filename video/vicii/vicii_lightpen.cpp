#include "video/vicii/vicii.h"
#include "video/vicii/vicii_irq.h"
#include "video/vicii/vicii_types.h"

// Kept apart from the rest of the chip so a program can stand in its own
// trigger without taking the chip.
void vicii_latch_light_pen(CLOCK clk)
{
    if (!vicii.initialized || vicii.light_pen.triggered) {
        return;
    }
    // The latch takes one position per frame.
    vicii.light_pen.triggered = 1;
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    int x = static_cast<int>(clk % cpl) * 8 - 104;
    if (x < 0) {
        x += vicii.sprite_wrap_x;
    }
    vicii.light_pen.x = x / 2 + 2;
    vicii.light_pen.y = static_cast<int>((clk / cpl) % static_cast<CLOCK>(vicii.screen_height));
    vicii_irq_lightpen_set(clk);
}
