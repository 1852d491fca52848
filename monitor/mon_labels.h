// Labels: names for 16-bit addresses, per memory space 1-5. Adding never
// removes an older label; lookups find the newest match.
#pragma once

#include <cstdint>

#include "monitor/monitor.h"

// `al`: the address's memory space, or the default readspace.
void mon_add_name_to_symbol_table(mon_address address, const char *name);
// `dl`: removes the newest label of that name (0: the default readspace).
void mon_remove_name_from_symbol_table(int memspace, const char *name);
// The newest label at the address, or NULL.
const char *mon_symbol_table_lookup_name(int memspace, uint16_t address);
// `shl`: every label of the memory space, newest first.
void mon_print_symbol_table(int memspace);
// `sl`: writes an "al" command line per label, newest first.
void mon_save_symbol_table(int memspace, const char *name);
// Forgets every label.
void mon_labels_reset();
