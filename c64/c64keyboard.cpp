// The RESTORE key and the light-pen trigger of keyboard column 4.
#include "c64/c64keyboard.h"

#include "c64/cpu/maincpu.h"
#include "c64/keyboard.h"
#include "core/interrupt.h"
#include "video/vicii/vicii.h"

namespace {
int restore_source = -1;
// 1 while no pressed key sits on port-B line 4.
int light_pen_level = 1;
}

void c64_keyboard_init_restore()
{
    restore_source = interrupt_add_source(maincpu_int_status, "RestoreKEY");
    light_pen_level = 1;
    keyboard_set_matrix_hook(c64_light_pen_key_hook);
}

// The NMI is edge-triggered: holding the key keeps the source active, and
// only a new press after a release raises another NMI.
void c64_restore_key_nmi(int pressed)
{
    if (restore_source < 0) {
        return;
    }
    interrupt_set_nmi(maincpu_int_status, restore_source, pressed != 0, maincpu_clk);
}

void c64_light_pen_key_hook(const uint32_t *rows)
{
    int level = 1;
    for (int row = 0; row < 8; row++) {
        if (rows[row] & 0x10) {
            level = 0;
        }
    }
    if (light_pen_level == 1 && level == 0) {
        vicii_latch_light_pen(maincpu_clk);
    }
    light_pen_level = level;
}
