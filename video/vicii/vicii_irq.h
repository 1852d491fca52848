// The VIC-II's interrupt sources (raster compare, sprite-background and
// sprite-sprite collision, light pen), the flag and mask registers and the
// raster compare alarm.
#pragma once

#include <cstdint>

#include "core/types.h"

// Adds the "VICII" source to the main CPU's interrupt status and creates the
// raster compare alarm.
void vicii_setup_irq();
void vicii_teardown_irq();

// Drives the IRQ line from the flags and the mask.
void vicii_irq_update(CLOCK clk);

void vicii_irq_raster_set(CLOCK clk);
void vicii_irq_raster_clear(CLOCK clk);
void vicii_irq_sbcoll_set();
void vicii_irq_sbcoll_clear();
void vicii_irq_sscoll_set();
void vicii_irq_sscoll_clear();
void vicii_irq_lightpen_set(CLOCK clk);
void vicii_irq_lightpen_clear(CLOCK clk);

void vicii_on_raster_irq(CLOCK offset);
// A store changed the compare line: value of $D011 (from_d011) or $D012.
void vicii_irq_check_state(uint8_t value, int from_d011);
// Sets the compare line and its alarm without raising the interrupt.
void vicii_irq_set_raster_line(unsigned int line);
// Moves the compare alarm one frame on.
void vicii_irq_next_frame();
// Reset: compare line 0, due in cycle 1 of the first line.
void vicii_irq_reset();

// Stores to $D019 (acknowledge) and $D01A (mask).
void vicii_irq_store_d019(uint8_t value);
void vicii_irq_store_d01a(uint8_t value);
