/*
 * Checks the alarm table: which pending alarm a dispatch runs next, how late it reports it, and
 * how the cached next-due entry survives arming, moving, unsetting, shifting and destroying.
 * Callbacks append to the shared list `calls`, which the fixture empties before it creates a
 * context, and the tests compare that list with the expected order. A dispatch goes on until
 * nothing is due at its clock, so a callback has to unset its alarm or arm it later. Several cases
 * pin down the order among equal clocks, which depends on table slots.
 */
#include "core/alarm.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace {

// The offset is the lateness in cycles: the dispatch clock minus the clock the alarm was set for.
struct Call {
    char name;
    int offset;
    bool operator==(const Call &) const = default;
};

// Global because the callbacks are plain functions that get only an offset and their data pointer.
std::vector<Call> calls;

// Runs once: records itself and leaves the pending table.
void run_once(int offset, void *data)
{
    // Expects the alarm itself as data, which is why make() stores it there.
    auto *a = static_cast<alarm_t *>(data);
    calls.push_back({a->name[0], offset});
    // Without this the alarm would stay due and the same dispatch would run it again.
    alarm_unset(a);
}

class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        context = alarm_context_create("MainCPU");
    }
    void TearDown() override { alarm_context_destroy(context); }

    alarm_t *make(const char *name)
    {
        // The alarm's address is known only after its creation, so its data pointer is filled in
        // afterwards.
        alarm_t *a = alarm_create(context, name, run_once, nullptr);
        a->data = a;
        return a;
    }

    alarm_context *context = nullptr;
};

TEST_F(AlarmTest, NewContextHasNothingPending)
{
    EXPECT_EQ(context->name, "MainCPU");
    EXPECT_EQ(alarm_context_next_pending_clk(context), 0xFFFFFFFFu);
    EXPECT_EQ(context->next_pending_idx, -1);
    // This clock equals the next-due clock of an empty table, so comparing clocks alone would find
    // something due; the dispatch must still run nothing.
    alarm_context_dispatch(context, 0xFFFFFFFFu);
    EXPECT_TRUE(calls.empty());
}

// One step of a scenario: arm alarm `which` at clk, or unset it (clk < 0).
struct Step {
    char which;
    // Wider than CLOCK and signed, so that a negative value can mean "unset" beside the whole
    // range of clocks.
    long long clk;
};

struct TieCase {
    const char *what;
    std::vector<Step> steps;
    std::vector<char> order;  // dispatch at clock 1000
};

// GoogleTest calls this to show a failing parameter by its description instead of its raw bytes.
void PrintTo(const TieCase &c, std::ostream *os) { *os << c.what; }

class AlarmOrder : public AlarmTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(AlarmOrder, DispatchesInCachedOrder)
{
    // All three exist from the start, but a slot in the pending table is taken only when a step
    // arms one.
    alarm_t *alarms[3] = {make("A"), make("B"), make("C")};
    for (const Step &step : GetParam().steps) {
        alarm_t *a = alarms[step.which - 'A'];
        if (step.clk < 0) {
            alarm_unset(a);
        } else {
            alarm_set(a, static_cast<CLOCK>(step.clk));
        }
    }
    alarm_context_dispatch(context, 1000);
    std::vector<char> order;
    for (const Call &c : calls) {
        order.push_back(c.name);
    }
    EXPECT_EQ(order, GetParam().order);
    EXPECT_EQ(context->num_pending, 0);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 0xFFFFFFFFu);
}

// Slots explain the ties. In the rescan case A, B and C hold slots 0 to 2, and C at 50 is next;
// moving C to 200 forces a rescan, where B in the later slot beats A at 100. In the swap case
// unsetting A moves C from the last slot into slot 0, so the rescan sees C, B and picks B.
INSTANTIATE_TEST_SUITE_P(
    Ties, AlarmOrder,
    ::testing::Values(
        TieCase{"append tie keeps the earlier next-due", {{'A', 100}, {'B', 100}}, {'A', 'B'}},
        TieCase{"moving a non-next entry to the same clock keeps the next-due",
                {{'A', 100}, {'B', 50}, {'A', 50}},
                {'B', 'A'}},
        TieCase{"rescan lets the last slot win a tie",
                {{'A', 100}, {'B', 100}, {'C', 50}, {'C', 200}},
                {'B', 'A', 'C'}},
        TieCase{"unsetting the next-due selects the minimum of the rest",
                {{'A', 10}, {'B', 20}, {'C', 30}, {'A', -1}},
                {'B', 'C'}},
        TieCase{"unset rescan after the swap lets the last slot win",
                {{'A', 100}, {'B', 100}, {'C', 100}, {'A', -1}},
                {'B', 'C'}},
        TieCase{"next-due index follows the entry swapped into the freed slot",
                {{'A', 30}, {'B', 20}, {'C', 10}, {'A', -1}},
                {'C', 'B'}},
        TieCase{"re-arming the next-due later hands over to the other",
                {{'A', 10}, {'B', 20}, {'A', 30}},
                {'B', 'A'}},
        TieCase{"unsetting a non-pending alarm changes nothing",
                {{'B', -1}, {'A', 5}, {'C', -1}},
                {'A'}},
        TieCase{"an alarm not yet due stays", {{'A', 10}, {'B', 2000}, {'B', -1}}, {'A'}}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so the
        // spaces and hyphens of the description are replaced.
        std::string name = info.param.what;
        for (char &c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST_F(AlarmTest, DispatchReportsHowLateEachAlarmRuns)
{
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_set(a, 990);
    alarm_set(b, 1000);
    alarm_context_dispatch(context, 999);
    ASSERT_EQ(calls, (std::vector<Call>{{'A', 9}}));
    alarm_context_dispatch(context, 1003);
    EXPECT_EQ(calls, (std::vector<Call>{{'A', 9}, {'B', 3}}));
}

// A chain: each run re-arms itself once, 5 cycles later, and arms the other
// alarm at the same clock, both within one dispatch.
struct Chain {
    alarm_t *self;
    alarm_t *other;
    // Counts the callback's runs, so that the second one ends the chain.
    int runs = 0;
};

void run_chain(int offset, void *data)
{
    auto *c = static_cast<Chain *>(data);
    calls.push_back({c->self->name[0], offset});
    // While the callback runs, its own alarm is still the next-due one, so this is the clock it
    // was set for, not the later clock of the dispatch.
    CLOCK due = c->self->context->next_pending_clk;
    if (++c->runs < 2) {
        alarm_set(c->self, due + 5);
        alarm_set(c->other, due);
    } else {
        alarm_unset(c->self);
    }
}

TEST_F(AlarmTest, CallbacksMayArmOtherAlarms)
{
    Chain ca, cb;
    ca.self = alarm_create(context, "A", run_chain, &ca);
    cb.self = alarm_create(context, "B", run_once, nullptr);
    // B runs run_once, which casts its data to an alarm, so it gets the alarm and not the Chain.
    cb.self->data = cb.self;
    ca.other = cb.self;
    alarm_set(ca.self, 100);
    alarm_context_dispatch(context, 110);
    // A at 100 (10 late), then B armed at 100 by A; A again at 105.
    EXPECT_EQ(calls, (std::vector<Call>{{'A', 10}, {'B', 10}, {'A', 5}}));
    EXPECT_EQ(context->num_pending, 0);
}

CLOCK cpu_clock = 0;

// Takes the bus for 10 cycles, as the video chip does on a bad line.
void steal_cycles(int offset, void *data)
{
    run_once(offset, data);
    cpu_clock += 10;
}

TEST_F(AlarmTest, DispatchFollowsAClockAdvancedByACallback)
{
    alarm_t *steal = alarm_create(context, "S", steal_cycles, nullptr);
    steal->data = steal;
    alarm_t *timer = make("T");
    alarm_set(steal, 100);
    alarm_set(timer, 105);
    cpu_clock = 100;
    // The dispatch has to see the changed variable, not the value at the call: T at 105 isn't due
    // at 100, but after S has added 10 cycles it runs 110 - 105 = 5 late.
    alarm_context_dispatch(context, cpu_clock);
    EXPECT_EQ(calls, (std::vector<Call>{{'S', 0}, {'T', 5}}));
}

TEST_F(AlarmTest, A257thPendingAlarmIsRefused)
{
    ScratchDir dir;
    std::vector<alarm_t *> alarms;
    for (int i = 0; i < 257; i++) {
        alarms.push_back(make("x"));
    }
    for (int i = 0; i < 256; i++) {
        alarm_set(alarms[i], 500 + i);
    }
    {
        LogCapture log(dir.file("log.txt"));
        // Clock 10 would come before all the others, so a refused alarm that still got into the
        // cache would show in the next-due clock below.
        alarm_set(alarms[256], 10);
        EXPECT_EQ(log.text(), "alarm_set(): Too many alarms set!\n");
    }
    EXPECT_FALSE(alarm_is_pending(alarms[256]));
    EXPECT_EQ(context->num_pending, 256);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 500u);

    // Moving a pending alarm is no new entry, and a freed slot is usable.
    alarm_set(alarms[255], 7);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 7u);
    alarm_unset(alarms[0]);
    alarm_set(alarms[256], 3);
    EXPECT_TRUE(alarm_is_pending(alarms[256]));
    EXPECT_EQ(alarm_context_next_pending_clk(context), 3u);
}

TEST_F(AlarmTest, ShiftClocksMovesEveryPendingClock)
{
    // The last argument is the direction: negative subtracts, positive adds and zero leaves the
    // clocks alone. The empty table's 0xFFFFFFFF must not be shifted.
    alarm_context_shift_clocks(context, 1000, -1);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 0xFFFFFFFFu) << "nothing pending";

    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_set(a, 5000);
    alarm_set(b, 3000);
    alarm_context_shift_clocks(context, 1000, -1);
    EXPECT_EQ(context->pending[a->pending_idx].clk, 4000u);
    EXPECT_EQ(context->pending[b->pending_idx].clk, 2000u);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 2000u);
    alarm_context_shift_clocks(context, 1000, 0);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 2000u);
    alarm_context_shift_clocks(context, 500, 1);
    EXPECT_EQ(context->pending[a->pending_idx].clk, 4500u);
    EXPECT_EQ(alarm_context_next_pending_clk(context), 2500u);

    // The cached next-due clock has to move with the entries, or B would not run exactly at 3000 -
    // 1000 + 500 = 2500.
    alarm_context_dispatch(context, 2499);
    EXPECT_TRUE(calls.empty());
    alarm_context_dispatch(context, 2500);
    EXPECT_EQ(calls, (std::vector<Call>{{'B', 0}}));
}

TEST_F(AlarmTest, DestroyingAnAlarmUnlinksAndUnsetsIt)
{
    alarm_t *a = make("A");
    alarm_t *b = make("B");
    alarm_t *c = make("C");
    alarm_set(a, 10);
    alarm_set(b, 20);
    alarm_destroy(b);
    alarm_destroy(nullptr);
    // New alarms go to the head of the list, so it read C, B, A before B was taken out.
    EXPECT_EQ(context->alarms, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(context->num_pending, 1);
    alarm_destroy(c);
    EXPECT_EQ(context->alarms, a);
    EXPECT_EQ(a->prev, nullptr);
    // The context destroys the rest (the sanitizer checks for leaks).
}

TEST(AlarmContextInit, ACallersRecordIsEmptiedNotFreed)
{
    alarm_context context;
    alarm_context_init(&context, "Drive8");
    alarm_t *a = alarm_create(&context, "A", run_once, nullptr);
    alarm_set(a, 1);
    // The record lies on the stack: destroying it may free the alarms it owns but not the record,
    // which is then initialised again.
    alarm_context_destroy(&context);
    EXPECT_EQ(context.alarms, nullptr);
    alarm_context_init(&context, "Drive8");
    EXPECT_EQ(context.num_pending, 0);
    EXPECT_EQ(context.next_pending_idx, -1);
}

}  // namespace
