// The drive core's configuration keys and options, the rules that decide
// which drive type a unit may hold on this machine, and the two events that
// change the main-to-drive cycle conversion.
#pragma once

struct drive_context;
struct drive_state;

// Bits of the drive busses the machine offers.
constexpr int DRIVE_BUS_SERIAL = 0x01;
constexpr int DRIVE_BUS_IEEE488 = 0x02;
constexpr int DRIVE_BUS_1551 = 0x04;  // never offered on this machine

int drive_type_is_ieee_fdc(int type);
int drive_type_is_dual(int type);
int drive_type_has_extend_policy(int type);
int drive_type_has_idle_methods(int type);
int drive_type_has_parallel_cable(int type);

// The serial bus always, the IEEE-488 bus while its cartridge is attached.
int drive_available_busses();
// 1 when a unit may hold the type on these busses (the unit plays no part).
int drive_check_type(int type, int unit_index, int busses);
// For the settings dialog and the drive init.
int drive_type_is_usable(int type, int unit_index);

// The four "Drive%iType" keys (the family dispatch registers them first).
int drive_register_type_resources();
void drive_set_clock_frequency(int two_mhz, drive_context *ctx);
void drive_clock_frequency_of_type(int type, drive_state *drive);
