// The main 6510 CPU.
#pragma once

#include "core/types.h"

// The main CPU clock: every main-side chip clock is in this unit.
extern CLOCK maincpu_clk;

// The main CPU loop; never returns.
[[noreturn]] void maincpu_mainloop();
