#include "c64/chips/ciatimer.h"

#include <array>

#include "core/alarm.h"

namespace {

using T = cia_timer;

constexpr int TABLE_SIZE = 0x4000;  // indexed by state bits 0-13
constexpr uint16_t TABLE_INDEX_MASK = TABLE_SIZE - 1;

std::array<uint16_t, TABLE_SIZE> next_state;
bool table_built = false;

// Counting every cycle with the whole pipeline full: the counter drops by
// one per cycle until it reaches 0.
constexpr uint16_t STEADY_MASK = T::RUN | T::PIPE_A | T::PIPE_B | T::PIPE_C | T::CLOCK_IN |
                                 T::RELOAD_REQ | T::RELOAD_A | T::RELOAD_B;
constexpr uint16_t STEADY = T::RUN | T::PIPE_A | T::PIPE_B | T::PIPE_C | T::CLOCK_IN;

// A continuous timer in the cycle of an underflow, counter reloaded. From
// here it repeats every latch + 1 cycles.
constexpr uint16_t AT_UNDERFLOW =
    T::RUN | T::PIPE_A | T::PIPE_C | T::CLOCK_IN | T::UNDERFLOWED | T::RELOAD_B;
// With latch 0 the timer underflows every cycle, and PIPE_C never fills.
constexpr uint16_t AT_UNDERFLOW_LATCH0 =
    T::RUN | T::PIPE_A | T::CLOCK_IN | T::UNDERFLOWED | T::RELOAD_B;

constexpr uint16_t ONE_SHOT_BITS = T::SINGLE | T::SINGLE_A | T::SINGLE_B;

uint16_t build_entry(uint16_t s)
{
    uint16_t n = s & (T::RUN | T::SINGLE | T::CLOCK_IN);
    if ((s & T::RUN) && (s & T::CLOCK_IN)) {
        n |= T::PIPE_A;
    }
    if ((s & T::PIPE_A) || ((s & T::RUN) && (s & T::PULSE_IN))) {
        n |= T::PIPE_B;
    }
    if (s & T::RELOAD_REQ) {
        n |= T::RELOAD_A;
    }
    if (s & T::SINGLE) {
        n |= T::SINGLE_A;
    }
    if (s & T::RELOAD_A) {
        n |= T::RELOAD_B;
    }
    if (s & T::PIPE_B) {
        n |= T::PIPE_C;
    }
    if (s & T::SINGLE_A) {
        n |= T::SINGLE_B;
    }
    return n;
}

inline uint16_t advance(uint16_t state) { return next_state[state & TABLE_INDEX_MASK]; }

inline bool one_shot_consistent(uint16_t state)
{
    uint16_t bits = state & ONE_SHOT_BITS;
    return bits == 0 || bits == ONE_SHOT_BITS;
}

inline bool is_steady(uint16_t state)
{
    return (state & STEADY_MASK) == STEADY && one_shot_consistent(state);
}

// No count stage busy and nothing that could start one.
inline bool never_counts(uint16_t state)
{
    return !(state & (T::PIPE_A | T::PIPE_B | T::PIPE_C)) &&
           (!(state & T::RUN) || !(state & (T::PULSE_IN | T::CLOCK_IN))) &&
           one_shot_consistent(state);
}

// never_counts, and no load pending either: every further step leaves the
// state as it is after one step.
inline bool is_idle(uint16_t state)
{
    return never_counts(state) && !(state & (T::RELOAD_REQ | T::RELOAD_A | T::RELOAD_B));
}

// One cycle, from c to c + 1.
inline void step(uint16_t &state, uint16_t &counter, uint16_t latch, uint32_t &underflows)
{
    if (counter != 0 && (state & T::PIPE_B)) {
        counter--;
    }
    state = advance(state);
    if (counter == 0 && (state & T::PIPE_B)) {
        state |= T::UNDERFLOWED | T::RELOAD_B;
        underflows++;
    }
    if (state & T::RELOAD_B) {
        counter = latch;
        state &= ~T::PIPE_B;  // no decrement in a load cycle
    }
    if ((state & T::UNDERFLOWED) && (state & (T::SINGLE_A | T::SINGLE_B))) {
        state &= ~(T::RUN | T::PIPE_A);  // a one-shot timer stops
    }
}

}  // namespace

void cia_timer_build_table()
{
    if (table_built) {
        return;
    }
    for (int s = 0; s < TABLE_SIZE; s++) {
        next_state[s] = build_entry(static_cast<uint16_t>(s));
    }
    table_built = true;
}

void cia_timer_init(cia_timer *timer, CLOCK clk, struct alarm *underflow_alarm)
{
    timer->clk = clk;
    timer->underflow_alarm = underflow_alarm;
    timer->counter = 0xFFFF;
    timer->latch = 0xFFFF;
    timer->next_underflow = cia_timer::NO_UNDERFLOW;
}

void cia_timer_reset(cia_timer *timer, CLOCK clk)
{
    timer->clk = clk;
    timer->next_underflow = cia_timer::NO_UNDERFLOW;
    timer->counter = 0xFFFF;
    timer->latch = 0xFFFF;
    timer->state = 0;
    alarm_unset(timer->underflow_alarm);
}

uint32_t cia_timer_update(cia_timer *timer, CLOCK target)
{
    CLOCK clk = timer->clk;
    if (static_cast<int32_t>(target - clk) <= 0) {
        return 0;
    }
    uint16_t state = timer->state;
    uint16_t counter = timer->counter;
    const uint16_t latch = timer->latch;
    uint32_t underflows = 0;

    while (clk != target) {
        CLOCK left = target - clk;
        if (counter == latch && (state == AT_UNDERFLOW || state == AT_UNDERFLOW_LATCH0)) {
            // A continuous timer at an underflow: skip whole periods.
            if (latch == 0) {
                underflows += left;
                state = AT_UNDERFLOW_LATCH0;
                clk = target;
                break;
            }
            // Either state is one step from the same refill of the pipeline,
            // so every later underflow sees AT_UNDERFLOW.
            CLOCK period = CLOCK{latch} + 1;
            CLOCK periods = left / period;
            if (periods != 0) {
                clk += periods * period;
                underflows += periods;
                state = AT_UNDERFLOW;
                if (clk == target) {
                    break;
                }
            }
        } else if (is_steady(state) && counter != 0) {
            if (counter > left) {
                counter = static_cast<uint16_t>(counter - left);
                state = advance(state);
                clk = target;
                break;
            }
            // Straight to the cycle before the underflow; the step below
            // takes the underflow itself.
            if (counter > 1) {
                clk += counter - 1;
                counter = 1;
                state = advance(state);
            }
        } else if (is_idle(state)) {
            state = advance(state);
            clk = target;
            break;
        }
        step(state, counter, latch, underflows);
        clk++;
    }

    timer->state = state;
    timer->counter = counter;
    timer->clk = clk;
    return underflows;
}

CLOCK cia_timer_predict(const cia_timer *timer)
{
    uint16_t state = timer->state;
    uint16_t counter = timer->counter;
    CLOCK clk = timer->clk;

    // Every state becomes steady, idle or underflows within a few steps,
    // so this loop is short.
    for (;;) {
        if (is_steady(state) && counter != 0) {
            return clk + counter;
        }
        if (never_counts(state)) {
            return cia_timer::NO_UNDERFLOW;
        }
        if (counter != 0 && (state & T::PIPE_B)) {
            counter--;
        }
        state = advance(state);
        clk++;
        if (counter == 0 && (state & T::PIPE_B)) {
            return clk;
        }
        if (state & T::RELOAD_B) {
            counter = timer->latch;
            state &= ~T::PIPE_B;
        }
    }
}

void cia_timer_schedule(cia_timer *timer)
{
    timer->next_underflow = cia_timer_predict(timer);
    if (timer->next_underflow == cia_timer::NO_UNDERFLOW) {
        alarm_unset(timer->underflow_alarm);
    } else {
        alarm_set(timer->underflow_alarm, timer->next_underflow);
    }
}

void cia_timer_rebase(cia_timer *timer, CLOCK amount)
{
    timer->clk -= amount;
    if (timer->next_underflow != cia_timer::NO_UNDERFLOW) {
        timer->next_underflow -= amount;
    }
}

void cia_timer_snapshot_restore(cia_timer *timer, CLOCK clk, uint8_t control, bool state_stored)
{
    timer->clk = clk;
    if (!state_stored) {
        // Modules before 1.1 kept no pipeline: a started timer is taken as
        // counting steadily, a one-shot timer with both stages set.
        uint16_t state = control & (T::RUN | T::SINGLE);
        if (!(control & 0x20)) {
            state |= T::CLOCK_IN;
        }
        if (control & 0x01) {
            state |= T::PIPE_A | T::PIPE_B | T::PIPE_C;
        }
        if (control & 0x08) {
            state |= T::SINGLE_A | T::SINGLE_B;
        }
        timer->state = state;
    }
    cia_timer_schedule(timer);
}
