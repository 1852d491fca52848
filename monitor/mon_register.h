// The 6502 register operations of the monitor's CPU type: one register of
// any memory space's CPU, the register display and the register lists.
#pragma once

#include <vector>

#include "services/monitor.h"

// Register ids.
constexpr int MON_REG_A = 0;
constexpr int MON_REG_X = 1;
constexpr int MON_REG_Y = 2;
constexpr int MON_REG_PC = 3;
constexpr int MON_REG_SP = 4;
constexpr int MON_REG_STATUS = 5;

// Fills the register slots of a CPU-type record.
void mon_register6502_init(mon_cpu_type *type);

// 0 for a drive without CPU and for an unknown id.
unsigned int mon_register_get_val(int memspace, int id);
// 0, or -1 for the status byte and unknown ids (nothing changes).
int mon_register_set_val(int memspace, int id, unsigned int value);
void mon_register_print(int memspace);
std::vector<mon_register_entry> mon_register_list_get(int memspace);
void mon_register_list_set(const std::vector<mon_register_entry> &list, int memspace);
