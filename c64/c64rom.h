// The C64's system ROMs: KERNAL, BASIC and character generator.
#pragma once

// Checks of a KERNAL or BASIC image put in place from outside a ROM load
// (a snapshot): their sums and, for the KERNAL, a patch to the chosen
// revision. -1 only when a KERNAL patch was attempted and failed.
int mem_kernal_check();
int mem_basic_check();
