// What the core and the machine call of true drive emulation.
#pragma once

// Contexts of units 8 to 11 with their CPU state and chip records.
void drive_create_contexts();
// Per unit a clock guard and an alarm context named after the unit.
void drive_early_init();
void drive_shutdown();
