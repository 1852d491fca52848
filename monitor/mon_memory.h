// The commands that show and change memory, and the data buffer their data
// lists fill.
#pragma once

#include <cstdint>

#include "monitor/monitor.h"

// The radix types of a memory display (1-4 as the radixes).
constexpr int MON_DISPLAY_TEXT = 0;

// `m` and `i`.
void mon_memory_display(int radix_type, mon_address start, mon_address end);
// `mc` (8 x 8) and `ms` (24 x 21).
void mon_memory_display_data(mon_address start, mon_address end, unsigned int width,
                             unsigned int height);
// `sc`.
void mon_display_screen();
// `io`.
void mon_print_io_areas();
// `bank`: memspace 0 is the default readspace; NULL lists the banks.
void mon_bank(int memspace, const char *name);
void mon_memory_compare(mon_address start, mon_address end, mon_address destination);
void mon_memory_move(mon_address start, mon_address end, mon_address destination);
// `f`, and `>` with no end: the data buffer over the range.
void mon_memory_fill(mon_address start, mon_address end);
void mon_memory_hunt(mon_address start, mon_address end);

// The data buffer: a number below 256 adds a byte, a larger one its low and
// next byte; a string its characters. More than 256 bytes mark the list as
// too long: the command that takes it then writes nothing.
void mon_add_number_to_buffer(int32_t value);
void mon_add_string_to_buffer(const char *text);
void mon_clear_buffer();
