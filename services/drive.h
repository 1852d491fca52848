// What the core and the machine call of true drive emulation.
#pragma once

// Contexts of units 8 to 11 with their CPU state and chip records.
void drive_create_contexts();
// Per unit a clock guard and an alarm context named after the unit.
void drive_early_init();
void drive_shutdown();

// Sets one flag of the IEC line model (0 true drive emulation, 1 the unit
// has a true drive, 2 the unit has an IEC device, 3 virtual devices) and
// reselects the computer's bus routines.
void iecbus_set_status_flag(int kind, int unit, int on);
// Releases every line of the IEC line model.
void iecbus_init();
