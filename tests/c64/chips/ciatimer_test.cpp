/*
 * Checks the cycle-exact behaviour of a countdown timer by comparing its multi-cycle update and
 * its underflow prediction with expected clocks and with a model that steps one cycle at a time.
 * The hand-written cases set counter and latch directly, apply a control write at a chosen clock,
 * then advance the timer and look at counter, state, prediction or alarm. The randomised cases
 * copy the timer's four values into the model, run both over the same span and require equal
 * results. State must be changed only after the timer has been brought to the clock of the change,
 * and a stored prediction is refreshed by scheduling again.
 */
#include "c64/chips/ciatimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/alarm.h"

namespace {

using T = cia_timer;

// A cycle-by-cycle model written from the pipeline rules alone, without the
// module's table or shortcuts: the oracle for the differential tests.
struct Reference {
    // The tests fill these four fields by position, and the first three share a type, so
    // reordering them would still compile but mix up the values.
    uint16_t state;
    uint16_t counter;
    uint16_t latch;
    CLOCK clk;

    // Each bit of the new state is derived from the old word s alone, so a signal moves one stage
    // per cycle however the tests below are ordered.
    static uint16_t next(uint16_t s)
    {
        auto has = [s](uint16_t bit) { return (s & bit) != 0; };
        uint16_t n = 0;
        // RUN, SINGLE and CLOCK_IN are levels that persist until rewritten. RELOAD_REQ, PULSE_IN
        // and UNDERFLOWED are not carried over, so each lasts a single cycle.
        n |= s & T::RUN;
        n |= s & T::SINGLE;
        n |= s & T::CLOCK_IN;
        if (has(T::RUN) && has(T::CLOCK_IN)) {
            n |= T::PIPE_A;
        }
        // An outside pulse enters at PIPE_B directly, one stage later than the clock input, which
        // passes through PIPE_A first. A pulse therefore acts one cycle sooner. PIPE_A moves on
        // even when RUN is already clear, so a stopped timer can still count once more.
        if (has(T::PIPE_A) || (has(T::RUN) && has(T::PULSE_IN))) {
            n |= T::PIPE_B;
        }
        if (has(T::RELOAD_REQ)) {
            n |= T::RELOAD_A;
        }
        if (has(T::SINGLE)) {
            n |= T::SINGLE_A;
        }
        if (has(T::RELOAD_A)) {
            n |= T::RELOAD_B;
        }
        // Nothing in this model reads PIPE_C, but it has to be tracked because the tests compare
        // the whole state word.
        if (has(T::PIPE_B)) {
            n |= T::PIPE_C;
        }
        if (has(T::SINGLE_A)) {
            n |= T::SINGLE_B;
        }
        return n;
    }

    // One cycle; true when the timer underflowed in the new cycle.
    bool step()
    {
        // The decrement uses PIPE_B of the old state, so it must come before the state advances. A
        // step cannot itself end with counter 0 and PIPE_B set, since the underflow below reloads
        // and clears it; the zero check covers states set from outside and stops a wrap to 0xFFFF.
        if (counter != 0 && (state & T::PIPE_B)) {
            counter--;
        }
        state = next(state);
        clk++;
        bool underflow = false;
        // Reaching 0 is not enough: PIPE_B must also be set in the new cycle. With outside pulses
        // the counter can rest at 0 until the next pulse arrives.
        if (counter == 0 && (state & T::PIPE_B)) {
            state |= T::UNDERFLOWED | T::RELOAD_B;
            underflow = true;
        }
        // Clearing PIPE_B makes a load cost one cycle without a decrement, which is why the period
        // is latch + 1. With latch 1, an underflow at t reloads 1, t + 1 only refills PIPE_B, and
        // t + 2 counts to 0 and underflows again.
        if (state & T::RELOAD_B) {
            counter = latch;
            state &= ~T::PIPE_B;
        }
        // Testing both delayed stages means a SINGLE bit cleared at w still stops the timer on an
        // underflow at w + 1, but no longer at w + 2. PIPE_A goes along with RUN so that no count
        // follows the reload.
        if ((state & T::UNDERFLOWED) && (state & (T::SINGLE_A | T::SINGLE_B))) {
            state &= ~(T::RUN | T::PIPE_A);
        }
        return underflow;
    }

    // Counts the underflows in the cycles after clk, up to and including clk + cycles; zero cycles
    // change nothing.
    uint32_t run(uint32_t cycles)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < cycles; i++) {
            n += step() ? 1 : 0;
        }
        return n;
    }

    // First underflow after clk. A timer that counts at all underflows once
    // it has run down its counter, or the latch after a load, plus the
    // pipeline's few stages.
    CLOCK first_underflow() const
    {
        // Steps a copy, so asking for the prediction leaves the model where it was.
        Reference r = *this;
        // The sum is formed as int, so two 16-bit maxima give 131086 and do not wrap.
        const int bound = counter + latch + 16;
        for (int i = 0; i < bound; i++) {
            if (r.step()) {
                return r.clk;
            }
        }
        return T::NO_UNDERFLOW;
    }
};

class TimerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        cia_timer_build_table();
        context = alarm_context_create("TimerTest");
        // The callback is empty because these tests check only whether and for when the alarm is
        // pending; they do not dispatch it.
        underflow_alarm = alarm_create(
            context, "TA", [](int, void *) {}, nullptr);
        cia_timer_init(&timer, start, underflow_alarm);
        cia_timer_reset(&timer, start);
    }
    void TearDown() override { alarm_context_destroy(context); }

    // What a control register write in cycle w does to the timer's state:
    // START, ONE-SHOT and FORCE LOAD as written, CLOCK_IN as inverse INMODE.
    void write_control(CLOCK w, uint8_t value)
    {
        // Cycles up to w must run under the old control bits, so the timer catches up before its
        // state is edited.
        cia_timer_update(&timer, w);
        // Only the four control bits are replaced. The pipeline stages stay, so counts and loads
        // already under way still finish after the write.
        timer.state = static_cast<uint16_t>(
            (timer.state & ~(T::RUN | T::SINGLE | T::RELOAD_REQ | T::CLOCK_IN)) |
            (value & (T::RUN | T::SINGLE | T::RELOAD_REQ)) | ((value & 0x20) ? 0 : T::CLOCK_IN));
    }

    // Clocks at which the timer underflows in (from, to].
    std::vector<CLOCK> underflows_until(CLOCK to)
    {
        std::vector<CLOCK> at;
        // Single-cycle calls give each underflow its own clock, where a longer call would return
        // just a count. The loop ends on equality, so the target must not lie before the timer's
        // clock.
        while (timer.clk != to) {
            if (cia_timer_update(&timer, timer.clk + 1)) {
                at.push_back(timer.clk);
            }
        }
        return at;
    }

    // Large enough that the rebase test can take 900 off and still have a positive clock.
    static constexpr CLOCK start = 1000;
    alarm_context *context = nullptr;
    struct alarm *underflow_alarm = nullptr;
    cia_timer timer;
};

TEST_F(TimerFixture, StartWrittenAtWDecrementsFirstFromWPlus2ToWPlus3)
{
    timer.counter = timer.latch = 10;
    const CLOCK w = start + 5;
    write_control(w, 0x01);
    // START fills PIPE_A at w + 1 and PIPE_B at w + 2, so the counter still reads 10 at w, w + 1
    // and w + 2.
    for (CLOCK c = w; c < w + 3; c++) {
        cia_timer_update(&timer, c);
        EXPECT_EQ(timer.counter, 10) << "clock " << c;
    }
    cia_timer_update(&timer, w + 3);
    EXPECT_EQ(timer.counter, 9);
    EXPECT_EQ(cia_timer_predict(&timer), w + 3 + 9);
}

TEST_F(TimerFixture, ContinuousTimerUnderflowsEveryLatchPlusOneCycles)
{
    for (uint16_t latch : {0, 1, 2, 3, 7, 100, 0xFFFF}) {
        SCOPED_TRACE(latch);
        cia_timer_reset(&timer, start);
        timer.latch = timer.counter = latch;
        write_control(start, 0x01);
        CLOCK period = CLOCK{latch} + 1;
        // Underflows fall at start + 1 + k * period, so this span holds at least four for each
        // latch. For latch 3 they come at start + 5, 9, 13 and 17, within the limit of start + 26.
        std::vector<CLOCK> at = underflows_until(start + 4 * period + 10);
        ASSERT_GE(at.size(), 4u);
        for (size_t i = 1; i < at.size(); i++) {
            EXPECT_EQ(at[i] - at[i - 1], period);
        }
    }
}

TEST_F(TimerFixture, ContinuousTimerUpdatedInOneCallCountsEveryUnderflow)
{
    for (uint16_t latch : {0, 1, 2, 1000}) {
        // Spans 1 to 3 end while the pipeline is filling, 1001 is one full period of latch 1000,
        // and the long ones cover many periods: latch 0 over 1000000 cycles gives 999999
        // underflows, as the first comes at start + 2.
        for (CLOCK span : {1u, 2u, 3u, 1001u, 1000000u, 1000001u}) {
            SCOPED_TRACE(testing::Message() << "latch " << latch << " span " << span);
            cia_timer_reset(&timer, start);
            timer.latch = timer.counter = latch;
            write_control(start, 0x01);
            Reference ref{timer.state, timer.counter, timer.latch, timer.clk};
            uint32_t n = cia_timer_update(&timer, start + span);
            EXPECT_EQ(n, ref.run(span));
            EXPECT_EQ(timer.counter, ref.counter);
            EXPECT_EQ(timer.state, ref.state);
        }
    }
}

TEST_F(TimerFixture, OneShotStopsAtItsUnderflowWithTheLatchReloaded)
{
    timer.latch = timer.counter = 5;
    write_control(start, 0x09);
    std::vector<CLOCK> at = underflows_until(start + 100);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], start + 2 + 5);
    EXPECT_EQ(timer.state & T::RUN, 0);
    EXPECT_EQ(timer.counter, 5);
    cia_timer_schedule(&timer);
    EXPECT_EQ(timer.next_underflow, T::NO_UNDERFLOW);
    EXPECT_FALSE(alarm_is_pending(underflow_alarm));
}

TEST_F(TimerFixture, ForceLoadLoadsTwoCyclesLaterWithoutDecrementAfter)
{
    timer.latch = timer.counter = 50;
    write_control(start, 0x01);
    cia_timer_update(&timer, start + 20);
    // The first decrement is at start + 3, so 18 have happened by start + 20.
    ASSERT_EQ(timer.counter, 50 - 18);
    timer.latch = 300;
    const CLOCK w = start + 20;
    // The request becomes RELOAD_A at w + 1, while counting goes on, and RELOAD_B at w + 2, which
    // loads 300. That load empties PIPE_B, so w + 3 still shows 300.
    write_control(w, 0x11);
    cia_timer_update(&timer, w + 1);
    EXPECT_EQ(timer.counter, 50 - 19);
    cia_timer_update(&timer, w + 2);
    EXPECT_EQ(timer.counter, 300);
    cia_timer_update(&timer, w + 3);
    EXPECT_EQ(timer.counter, 300);
    cia_timer_update(&timer, w + 4);
    EXPECT_EQ(timer.counter, 299);
}

// States that can never reach an underflow must be predicted as none, and
// the prediction must return for them.
TEST_F(TimerFixture, StatesThatNeverUnderflowPredictNone)
{
    struct Case {
        const char *what;
        uint16_t state;
        uint16_t counter;
    };
    // The draining cases do count a little: with all stages set, 3 goes to 1 and stays there. The
    // pending load brings in 7 without an underflow because PIPE_B is clear.
    const Case cases[] = {
        {"stopped", 0, 5},
        {"running without a clock or pulse", T::RUN, 5},
        {"a count stage draining after stop", T::PIPE_A, 5},
        {"all stages draining after stop", T::PIPE_A | T::PIPE_B | T::PIPE_C, 3},
        {"a load pending on a stopped timer", T::RELOAD_REQ, 0},
        {"an outside pulse while stopped", T::PULSE_IN | T::CLOCK_IN, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        timer.state = c.state;
        timer.counter = c.counter;
        timer.latch = 7;
        cia_timer_schedule(&timer);
        EXPECT_EQ(timer.next_underflow, T::NO_UNDERFLOW);
        EXPECT_FALSE(alarm_is_pending(underflow_alarm));
        EXPECT_EQ(cia_timer_update(&timer, timer.clk + 100000), 0u);
    }
}

TEST_F(TimerFixture, OutsidePulsesCountOneEach)
{
    timer.latch = timer.counter = 2;
    timer.state = T::RUN;  // a cascaded timer: counts only PULSE_IN
    std::vector<CLOCK> at;
    for (int pulse = 0; pulse < 6; pulse++) {
        timer.state |= T::PULSE_IN;
        cia_timer_schedule(&timer);
        CLOCK predicted = timer.next_underflow;
        // Ten cycles are ample for one pulse to drain through the pipeline before the next is set.
        if (cia_timer_update(&timer, timer.clk + 10)) {
            EXPECT_EQ(predicted, timer.clk - 10 + 1);
            at.push_back(pulse);
        } else {
            EXPECT_EQ(predicted, T::NO_UNDERFLOW);
        }
    }
    // Two pulses take counter 2 to 0; the third underflows, one cycle
    // after it arrives, and reloads: every latch + 1 pulses.
    EXPECT_EQ(at, (std::vector<CLOCK>{2, 5}));
}

TEST_F(TimerFixture, ScheduleArmsTheAlarmAtTheUnderflow)
{
    timer.latch = timer.counter = 40;
    write_control(start, 0x01);
    cia_timer_schedule(&timer);
    EXPECT_EQ(timer.next_underflow, start + 2 + 40);
    ASSERT_TRUE(alarm_is_pending(underflow_alarm));
    EXPECT_EQ(alarm_context_next_pending_clk(context), start + 2 + 40);
}

TEST_F(TimerFixture, RebaseMovesTheClockAndThePrediction)
{
    timer.latch = timer.counter = 40;
    write_control(start, 0x01);
    cia_timer_schedule(&timer);
    cia_timer_rebase(&timer, 900);
    EXPECT_EQ(timer.clk, start - 900);
    EXPECT_EQ(timer.next_underflow, start + 42 - 900);
    // Predicting afresh from the shifted clock must agree with the stored value, without another
    // schedule call.
    EXPECT_EQ(cia_timer_predict(&timer), timer.next_underflow);

    cia_timer_reset(&timer, start);
    cia_timer_rebase(&timer, 900);
    // The "none" marker is not a clock and must survive a rebase unshifted.
    EXPECT_EQ(timer.next_underflow, T::NO_UNDERFLOW);
}

// Random states, latches, control writes and spans: update and predict must
// give exactly what stepping every cycle gives.
class TimerDifferential : public TimerFixture {
protected:
    // Favours 0, 1 and 2, where underflow, reload and pipeline delays overlap, over the evenly
    // spread 16-bit values of the default case.
    uint16_t pick_value(std::mt19937 &rng)
    {
        switch (rng() % 6) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return static_cast<uint16_t>(rng() % 16);
        case 4:
            return static_cast<uint16_t>(rng() % 400);
        default:
            return static_cast<uint16_t>(rng());
        }
    }

    CLOCK pick_span(std::mt19937 &rng, uint16_t latch)
    {
        switch (rng() % 5) {
        case 0:
            return rng() % 4;
        case 1:
            return rng() % 40;
        case 2:
            return rng() % 1000;
        case 3:
            // One to three whole periods plus up to 4 cycles, so that updates end on or just after
            // a period boundary.
            return (CLOCK{latch} + 1) * (1 + rng() % 3) + rng() % 5;
        default:
            return rng() % 70000;
        }
    }

    // A control value as software writes them: START, ONE-SHOT, FORCE
    // LOAD and INMODE in any mix.
    uint8_t pick_control(std::mt19937 &rng)
    {
        static const uint8_t values[] = {0x01, 0x09, 0x11, 0x19, 0x00,
                                         0x10, 0x21, 0x08, 0x01, 0x01};
        return values[rng() % (sizeof values / sizeof values[0])];
    }

    // Returns void because the ASSERT macros require it.
    void check_against_reference(const Reference &ref, uint32_t ref_n, uint32_t n)
    {
        ASSERT_EQ(n, ref_n);
        ASSERT_EQ(timer.clk, ref.clk);
        ASSERT_EQ(timer.counter, ref.counter);
        ASSERT_EQ(timer.state, ref.state);
    }
};

TEST_F(TimerDifferential, UpdateAndPredictMatchSingleStepping)
{
    std::mt19937 rng(6526);
    for (int round = 0; round < 4000; round++) {
        SCOPED_TRACE(round);
        cia_timer_reset(&timer, start + rng() % 1000);
        timer.latch = pick_value(rng);
        timer.counter = (rng() % 3 == 0) ? timer.latch : pick_value(rng);
        if (rng() % 3 == 0) {
            // Any state word at all, as a snapshot could bring.
            timer.state = static_cast<uint16_t>(rng() & 0x1FFF);
        }
        // Must follow every edit of the timer's starting values, including the random state word.
        Reference ref{timer.state, timer.counter, timer.latch, timer.clk};

        for (int access = 0; access < 6; access++) {
            ASSERT_EQ(cia_timer_predict(&timer), ref.first_underflow());

            if (rng() % 3 == 0) {
                uint8_t value = pick_control(rng);
                // Writing at the timer's own clock lets no cycle pass, so copying the state word
                // is enough to keep the model in step.
                write_control(timer.clk, value);
                ref.state = timer.state;
            }
            if (rng() % 5 == 0) {
                timer.latch = ref.latch = pick_value(rng);
            }
            CLOCK span = pick_span(rng, timer.latch);
            uint32_t ref_n = ref.run(span);
            uint32_t n = cia_timer_update(&timer, timer.clk + span);
            check_against_reference(ref, ref_n, n);
        }
    }
}

TEST_F(TimerDifferential, SplitUpdatesMatchOneLongUpdate)
{
    std::mt19937 rng(1571);
    for (int round = 0; round < 2000; round++) {
        SCOPED_TRACE(round);
        cia_timer_reset(&timer, start);
        timer.latch = pick_value(rng);
        timer.counter = pick_value(rng);
        write_control(start, pick_control(rng));
        Reference ref{timer.state, timer.counter, timer.latch, timer.clk};
        CLOCK end = start + pick_span(rng, timer.latch) * 3;
        uint32_t ref_n = ref.run(end - start);
        uint32_t n = 0;
        while (timer.clk != end) {
            // A chunk is at least 1 and at most the cycles left, so the loop progresses and lands
            // exactly on end. A span of 0 skips the loop.
            CLOCK chunk = 1 + rng() % (end - timer.clk);
            n += cia_timer_update(&timer, timer.clk + chunk);
        }
        check_against_reference(ref, ref_n, n);
    }
}

TEST_F(TimerFixture, UpdateToAnEarlierClockChangesNothing)
{
    timer.latch = timer.counter = 9;
    write_control(start, 0x01);
    // By start + 4 the counter has gone from 9 to 7 with the pipeline full, so a stray step would
    // show in the comparison.
    cia_timer_update(&timer, start + 4);
    cia_timer saved = timer;
    EXPECT_EQ(cia_timer_update(&timer, start + 3), 0u);
    EXPECT_EQ(timer.clk, saved.clk);
    EXPECT_EQ(timer.counter, saved.counter);
    EXPECT_EQ(timer.state, saved.state);
}

}  // namespace
