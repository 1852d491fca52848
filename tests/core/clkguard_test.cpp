/*
 * Checks the clock guard, which pulls a cycle counter back before it overflows and tells its
 * callbacks by how much. The guard works on the caller's own clock variable, and a check does
 * nothing below the limit. At the limit it subtracts a fixed amount, rounded down to whole
 * multiples of the base if one is set. The last test runs the main CPU's guard, where pending
 * alarms and interrupt clocks must move by that same amount.
 */
#include "core/clkguard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/interrupt.h"
#include "services/machine_control.h"

namespace {

struct PullBackCase {
    const char *what;
    // Cycles in a video frame, or 0 for a pull-back that needn't keep to whole frames.
    CLOCK base;
    CLOCK clk;
    CLOCK amount;  // 0: no pull-back
};

void PrintTo(const PullBackCase &c, std::ostream *os) { *os << c.what; }

class ClockGuardPullBack : public ::testing::TestWithParam<PullBackCase> {};

TEST_P(ClockGuardPullBack, RemovesWholeFramesOnceTheLimitIsReached)
{
    const PullBackCase &c = GetParam();
    // The guard keeps this variable's address and changes it in place, so the variable must
    // outlive the guard.
    CLOCK clk = c.clk;
    clock_guard *guard = clock_guard_create(&clk, CLOCK_GUARD_LIMIT);
    ASSERT_NE(guard, nullptr);
    clock_guard_set_base(guard, c.base);
    EXPECT_EQ(clock_guard_get_base(guard), c.base);

    EXPECT_EQ(clock_guard_check(guard), c.amount);
    EXPECT_EQ(clk, c.clk - c.amount);
    if (c.amount != 0) {
        EXPECT_EQ(clock_guard_get_amount(guard), c.amount);
        // A base of 0 sets no multiple, and the remainder below would divide by zero.
        if (c.base != 0) {
            EXPECT_EQ(c.amount % c.base, 0u) << "the raster position is kept";
        }
    }
    clock_guard_destroy(guard);
}

// For PAL the limit 0xFFF00000 less 0xFFFFF is 4292870145, which holds 218399 frames of 19656
// cycles, or 4292850744. The amount comes from the limit and not the clock, so 0x123 cycles past
// it give the same result.
INSTANTIATE_TEST_SUITE_P(
    Standards, ClockGuardPullBack,
    ::testing::Values(PullBackCase{"PalAtLimit", 19656, 0xFFF00000, 4292850744u},
                      PullBackCase{"PalBelowLimit", 19656, 0xFFEFFFFF, 0},
                      PullBackCase{"PalPastLimit", 19656, 0xFFF00123, 4292850744u},
                      PullBackCase{"Ntsc", 17095, 0xFFF00000, 4292862210u},
                      PullBackCase{"OldNtsc", 16768, 0xFFF00000, 4292859520u},
                      PullBackCase{"DriveNoGranule", 0, 0xFFF00000, 0xFFE00001u}),
    [](const auto &info) { return std::string(info.param.what); });

TEST(ClockGuard, RefusesALimitBelowTheMinimum)
{
    CLOCK clk = 0;
    EXPECT_EQ(clock_guard_create(&clk, 0x2FFFFC), nullptr);
    clock_guard record;
    EXPECT_EQ(clock_guard_init(&record, &clk, 0x2FFFFC), -1);

    // The smallest limit taken. Its amount is 0x2FFFFD - 0xFFFFF = 0x1FFFFE, which leaves the
    // clock at 0xFFFFF.
    ASSERT_EQ(clock_guard_init(&record, &clk, 0x2FFFFD), 0);
    EXPECT_EQ(clock_guard_get_amount(&record), 0x2FFFFDu - 0xFFFFF);
    clk = 0x2FFFFD;
    EXPECT_EQ(clock_guard_check(&record), 0x200000u - 2);
    EXPECT_EQ(clk, 0xFFFFFu);
    clock_guard_destroy(&record);
}

std::vector<int> callback_order;
std::vector<CLOCK> callback_amounts;

void note_callback(CLOCK amount, void *data)
{
    callback_order.push_back(*static_cast<int *>(data));
    callback_amounts.push_back(amount);
}

TEST(ClockGuard, CallbacksRunLastRegisteredFirst)
{
    callback_order.clear();
    callback_amounts.clear();
    CLOCK clk = 0xFFEFFFFF;
    clock_guard *guard = clock_guard_create(&clk, CLOCK_GUARD_LIMIT);
    int ids[3] = {1, 2, 3};
    for (int &id : ids) {
        // The reference is needed: the address of a loop copy would be dead by the time the
        // callback reads it.
        clock_guard_add_callback(guard, note_callback, &id);
    }
    EXPECT_EQ(clock_guard_check(guard), 0u);
    EXPECT_TRUE(callback_order.empty()) << "no callbacks without a pull-back";

    // One more cycle reaches the limit, and with no base set the amount isn't rounded.
    clk++;
    EXPECT_EQ(clock_guard_check(guard), 0xFFE00001u);
    EXPECT_EQ(callback_order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(callback_amounts, (std::vector<CLOCK>(3, 0xFFE00001u)));
    clock_guard_destroy(guard);
}

void run_nothing(int, void *) {}

// The main CPU's guard as the start-up builds it: every pending alarm of
// "MainCPU" and the interrupt clocks follow the pull-back.
TEST(MainClockGuard, PullBackMovesAlarmsAndInterruptClocks)
{
    maincpu_int_status = interrupt_status_create();
    maincpu_init_timing();
    ASSERT_NE(maincpu_alarm_context, nullptr);
    ASSERT_NE(maincpu_clock_guard, nullptr);
    EXPECT_EQ(maincpu_alarm_context->name, "MainCPU");
    clock_guard_set_base(maincpu_clock_guard, 19656);

    constexpr CLOCK amount = 4292850744u;
    alarm_t *late = alarm_create(maincpu_alarm_context, "late", run_nothing, nullptr);
    alarm_t *early = alarm_create(maincpu_alarm_context, "early", run_nothing, nullptr);
    alarm_set(late, 0xFFF00100);
    alarm_set(early, 0xFFF00010);
    maincpu_int_status->irq_clk = 0xFFEFFF00;
    // Interrupt clocks at or below the amount become 0 instead of wrapping round to huge values.
    maincpu_int_status->nmi_clk = amount;        // not above the amount
    maincpu_int_status->last_stolen_end = 1000;  // far below it
    maincpu_clk = 0xFFF00000;

    EXPECT_EQ(clock_guard_check(maincpu_clock_guard), amount);
    EXPECT_EQ(maincpu_clk, 0xFFF00000u - amount);
    alarm_context *context = maincpu_alarm_context;
    EXPECT_EQ(context->pending[late->pending_idx].clk, 0xFFF00100u - amount);
    EXPECT_EQ(context->pending[early->pending_idx].clk, 0xFFF00010u - amount);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 0xFFF00010u - amount);
    EXPECT_EQ(maincpu_int_status->irq_clk, 0xFFEFFF00u - amount);
    EXPECT_EQ(maincpu_int_status->nmi_clk, 0u);
    EXPECT_EQ(maincpu_int_status->last_stolen_end, 0u);

    maincpu_shutdown_timing();
    EXPECT_EQ(maincpu_alarm_context, nullptr);
    EXPECT_EQ(maincpu_clock_guard, nullptr);
    interrupt_status_destroy(maincpu_int_status);
    EXPECT_EQ(maincpu_int_status, nullptr);
    // The clock is a global, so it is put back for tests that run later in the same process.
    maincpu_clk = 0;
}

}  // namespace
