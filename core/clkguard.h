// Clock guard: pulls a CPU clock back by a large amount before it can wrap
// and tells every registered module by how much, so the modules subtract the
// same amount from their stored clocks and all differences stay valid.
#pragma once

#include "core/types.h"

// The lowest limit a guard accepts.
constexpr CLOCK CLOCK_GUARD_MIN_LIMIT = 0x2FFFFD;
// The limit of every guard of the machine and its drives.
constexpr CLOCK CLOCK_GUARD_LIMIT = 0xFFF00000;

using clock_guard_callback = void (*)(CLOCK amount, void *data);

struct clock_guard_callback_node {
    clock_guard_callback callback;
    void *data;
    clock_guard_callback_node *next;
};

struct clock_guard {
    CLOCK *clk;
    CLOCK base;                            // the amount is a multiple of it; 0 = no rounding
    CLOCK limit;                           // the pull-back happens once the clock reaches it
    clock_guard_callback_node *callbacks;  // newest first, called in that order
    bool allocated;
};

// The guard of the main CPU's clock, made at start-up.
extern clock_guard *maincpu_clock_guard;

// NULL when the limit is below CLOCK_GUARD_MIN_LIMIT.
clock_guard *clock_guard_create(CLOCK *clk, CLOCK limit);
// The same on a caller's record: 0, or -1 for a limit that is too low.
int clock_guard_init(clock_guard *guard, CLOCK *clk, CLOCK limit);
// Frees the callbacks, and the guard when clock_guard_create made it.
void clock_guard_destroy(clock_guard *guard);

void clock_guard_set_base(clock_guard *guard, CLOCK base);
CLOCK clock_guard_get_base(const clock_guard *guard);

// Callbacks run in the reverse order of their registration.
clock_guard_callback_node *clock_guard_add_callback(clock_guard *guard,
                                                    clock_guard_callback callback, void *data);

// What a pull-back would subtract now.
CLOCK clock_guard_get_amount(const clock_guard *guard);
// Performs a due pull-back and returns its amount, or 0 when none was due.
CLOCK clock_guard_check(clock_guard *guard);
