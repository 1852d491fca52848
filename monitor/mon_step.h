// Execution control from the monitor: stepping into, over and out of
// subroutines on the CPU that entered the monitor, and `goto`.
#pragma once

#include "monitor/monitor.h"

// A count below 1 (none given, or 0, which would step for ever) steps one
// instruction without a message.
void mon_instructions_step(int count);
void mon_instructions_next(int count);
void mon_instruction_return();
// Only print; a negative count (none given) is 1.
void mon_stack_up(int count);
void mon_stack_down(int count);
void mon_jump(mon_address address);
void mon_step_reset();
