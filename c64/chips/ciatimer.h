// The two interval timers of a 6526 CIA. Each is a counter and latch driven
// by a small pipeline of start, load and one-shot stages that reproduces the
// chip's cycle delays. The pipeline is a 16-bit state word that advances once
// per cycle through a precomputed next-state table. A timer is never stepped
// by the CPU loop: it is run up to a clock on demand, with arithmetic
// shortcuts, and its next underflow is predicted so that an alarm can fire
// exactly then.
#pragma once

#include <cstdint>

#include "core/types.h"

struct alarm;

struct cia_timer {
    // State word bits. The state at clock c governs the step from c to c + 1.
    static constexpr uint16_t RUN = 0x0001;          // control bit START
    static constexpr uint16_t PIPE_A = 0x0002;       // first count stage
    static constexpr uint16_t PULSE_IN = 0x0004;     // one count pulse from outside
    static constexpr uint16_t SINGLE = 0x0008;       // control bit ONE-SHOT
    static constexpr uint16_t RELOAD_REQ = 0x0010;   // control bit FORCE LOAD as written
    static constexpr uint16_t CLOCK_IN = 0x0020;     // count every cycle
    static constexpr uint16_t PIPE_B = 0x0040;       // decrement in this cycle
    static constexpr uint16_t RELOAD_A = 0x0080;     // first load stage
    static constexpr uint16_t SINGLE_A = 0x0100;     // first one-shot stage
    static constexpr uint16_t RELOAD_B = 0x0200;     // load the counter in this cycle
    static constexpr uint16_t UNDERFLOWED = 0x0400;  // underflowed in this cycle
    static constexpr uint16_t PIPE_C = 0x0800;       // third count stage
    static constexpr uint16_t SINGLE_B = 0x1000;     // second one-shot stage

    static constexpr CLOCK NO_UNDERFLOW = 0xFFFFFFFF;

    uint16_t state = 0;
    uint16_t latch = 0xFFFF;
    uint16_t counter = 0xFFFF;
    CLOCK next_underflow = NO_UNDERFLOW;
    CLOCK clk = 0;                            // state and counter are current up to this clock
    struct alarm *underflow_alarm = nullptr;  // "struct": POSIX has an alarm() too
};

// Builds the next-state table unless it is built already; needed before any
// timer runs.
void cia_timer_build_table();

// Counter and latch 0xFFFF, no next underflow; the alarm is the one
// cia_timer_schedule arms.
void cia_timer_init(cia_timer *timer, CLOCK clk, struct alarm *underflow_alarm);
// As after power-up: state 0, counter and latch 0xFFFF, alarm unset.
void cia_timer_reset(cia_timer *timer, CLOCK clk);

// Runs the timer from its own clock up to target and returns how many times
// it underflowed in between. A target at or before the timer's clock does
// nothing. The result equals stepping cycle by cycle.
uint32_t cia_timer_update(cia_timer *timer, CLOCK target);

// The clock of the next underflow after the timer's own clock, or
// cia_timer::NO_UNDERFLOW; changes nothing.
CLOCK cia_timer_predict(const cia_timer *timer);
// Stores the prediction as the next underflow and arms the timer's alarm at
// it, or unsets the alarm when the timer will not underflow.
void cia_timer_schedule(cia_timer *timer);

// The clock guard pulled the CPU clock back by amount.
void cia_timer_rebase(cia_timer *timer, CLOCK amount);

// A timer read from its CIA's snapshot module, whose counter and latch are
// in place and, from module version 1.1 on, its state word: takes the clock,
// derives the state of an older module from the control register (bits 0,
// 3 and 5 of a CRA/CRB byte) and schedules the timer.
void cia_timer_snapshot_restore(cia_timer *timer, CLOCK clk, uint8_t control, bool state_stored);
