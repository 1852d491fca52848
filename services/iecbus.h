// What the computer's side of the serial bus and the parallel cable call of
// the bus module and the true drives.
#pragma once

#include <cstdint>

#include "core/types.h"

// The routines the bus module selected for the units on the bus; null until
// it selected a pair. The read routine's bits 6 and 7 are CLK IN and DATA IN;
// the write routine gets NOT CIA2 port A (bit 3 ATN, 4 CLK, 5 DATA, 1 =
// released).
extern uint8_t (*iecbus_read_routine)(CLOCK clk);
extern void (*iecbus_write_routine)(uint8_t byte, CLOCK clk);
// Called after a software IEC device changed its lines.
extern void (*iecbus_update_callback)();
// CIA2 port A restored from a snapshot: the lines without catch-up or ATN edge.
void iecbus_restore_computer_lines(uint8_t byte);
// The bus as drives and devices see it: bit 0 DATA, bit 2 CLK, bit 7 ATN.
uint8_t iecbus_get_device_view();
// A software IEC device's contribution (bit 6 CLK, bit 7 DATA) for unit 0-15:
// 1 when the lines were recomputed, 0 for a unit above 15 (nothing stored)
// or before the computer side installed its recompute.
int iecbus_set_unit_lines(unsigned int unit, uint8_t byte);

struct drive_context;
// The contexts of drives 0-3 (units 8-11).
extern drive_context *drive_contexts[4];
// Drive 0-3 (unit 8-11): 1 when the drive is enabled and has the parallel
// cable.
int drive_has_parallel_cable(unsigned int drive);
// Runs the drive's CPU until it corresponds to the main clock.
void drivecpu_catch_up(drive_context *ctx, CLOCK main_clock);
// A falling edge on CB1 of the drive's VIA1 (the cable's strobe).
void drive_via1_signal_cb1(unsigned int drive);
