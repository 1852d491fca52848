/*
 * Watches one CPU clock and, once it reaches the limit, subtracts a large amount and passes that
 * amount to the registered callbacks. clock_guard_check has to be called often enough that the
 * clock cannot wrap between two checks. The guard owns its callback nodes, but the clock stays
 * with the caller.
 */
#include "core/clkguard.h"

clock_guard *maincpu_clock_guard = nullptr;

namespace {

// Room left below the limit for the cycles that run between two checks.
constexpr CLOCK CLOCK_GUARD_MARGIN = 0xFFFFF;

}  // namespace

int clock_guard_init(clock_guard *guard, CLOCK *clk, CLOCK limit)
{
    // The minimum keeps the subtraction in clock_guard_get_amount from wrapping: 0x2FFFFD -
    // 0xFFFFF = 0x1FFFFE.
    if (limit < CLOCK_GUARD_MIN_LIMIT) {
        return -1;
    }
    *guard = {clk, 0, limit, nullptr, false};
    return 0;
}

clock_guard *clock_guard_create(CLOCK *clk, CLOCK limit)
{
    auto *guard = new clock_guard;
    if (clock_guard_init(guard, clk, limit) < 0) {
        delete guard;
        return nullptr;
    }
    guard->allocated = true;
    return guard;
}

void clock_guard_destroy(clock_guard *guard)
{
    if (guard == nullptr) {
        return;
    }
    while (guard->callbacks != nullptr) {
        clock_guard_callback_node *next = guard->callbacks->next;
        delete guard->callbacks;
        guard->callbacks = next;
    }
    if (guard == maincpu_clock_guard) {
        maincpu_clock_guard = nullptr;
    }
    if (guard->allocated) {
        delete guard;
    }
}

void clock_guard_set_base(clock_guard *guard, CLOCK base) { guard->base = base; }

CLOCK clock_guard_get_base(const clock_guard *guard) { return guard->base; }

clock_guard_callback_node *clock_guard_add_callback(clock_guard *guard,
                                                    clock_guard_callback callback, void *data)
{
    auto *node = new clock_guard_callback_node{callback, data, guard->callbacks};
    guard->callbacks = node;
    return node;
}

CLOCK clock_guard_get_amount(const clock_guard *guard)
{
    CLOCK amount = guard->limit - CLOCK_GUARD_MARGIN;
    if (guard->base != 0) {
        // Rounds down to a multiple of the base, so the clock keeps its phase: 4292870145 with
        // base 1000 becomes 4292870000.
        amount -= amount % guard->base;
    }
    return amount;
}

CLOCK clock_guard_check(clock_guard *guard)
{
    if (*guard->clk < guard->limit) {
        return 0;
    }
    CLOCK amount = clock_guard_get_amount(guard);
    *guard->clk -= amount;
    // The clock is already pulled back here, so callbacks that read it see the new value.
    for (clock_guard_callback_node *node = guard->callbacks; node != nullptr; node = node->next) {
        node->callback(amount, node->data);
    }
    return amount;
}
