// Debug settings: "DoCoreDump" tells the start-up whether fatal signals are
// caught or left to the host, which then writes a core dump.
#pragma once

int debug_register_resources();

// The machine's raster geometry for the debug keys.
void debug_set_machine_parameter(int cycles_per_line, int lines_per_frame);
