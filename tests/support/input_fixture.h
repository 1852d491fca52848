// The main CPU's timing objects without a running CPU, for the input side
// of the machine: a clock at 0, the "MainCPU" alarm context, the main
// interrupt status and clock guard, and a way to let the clock run so that
// due alarms fire.
#pragma once

#include <gtest/gtest.h>

#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"

class MainTimingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        last_opcode_info = 0;
        maincpu_alarm_context = alarm_context_create("MainCPU");
        maincpu_int_status = interrupt_status_create();
        interrupt_status_init(maincpu_int_status, &last_opcode_info);
        maincpu_clock_guard = clock_guard_create(&maincpu_clk, CLOCK_GUARD_MIN_LIMIT);
    }

    void TearDown() override
    {
        clock_guard_destroy(maincpu_clock_guard);
        maincpu_clock_guard = nullptr;
        interrupt_status_destroy(maincpu_int_status);
        maincpu_int_status = nullptr;
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
    }

    // Moves the clock forward by cycles, firing every alarm that falls due.
    static void run_cycles(CLOCK cycles)
    {
        const CLOCK end = maincpu_clk + cycles;
        while (alarm_context_next_pending_clk(maincpu_alarm_context) <= end) {
            maincpu_clk = alarm_context_next_pending_clk(maincpu_alarm_context);
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
        maincpu_clk = end;
    }
};
