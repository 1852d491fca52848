// Debug settings: "DoCoreDump" tells the start-up whether fatal signals are
// caught or left to the host, which then writes a core dump.
#pragma once

int debug_register_resources();
