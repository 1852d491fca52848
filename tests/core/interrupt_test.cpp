/*
 * Drives the interrupt status of an emulated CPU through its public calls and checks the fields it
 * leaves behind. A fixture builds a new status with three sources for each test, and tests often
 * write fields directly to reach a state such as a cycle steal in progress. Raising a source feeds
 * the per-source lines, the counts of holders, the pending bits and the clocks, which the later
 * tests reset, shift, reload and send through a snapshot file. Queued host functions go through
 * the global maincpu_int_status, so a test must point it at its own status before queueing.
 */
#include "core/interrupt.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "support/scratch_files.h"

namespace {

class InterruptTest : public ::testing::Test {
protected:
    // Sources are registered in a fixed order because the tests rely on the numbers 0, 1 and 2,
    // both through these members and as bare literals.
    void SetUp() override
    {
        status = interrupt_status_create();
        interrupt_status_init(status, &last_opcode_info, &clk);
        cia1 = interrupt_add_source(status, "CIA1");
        vicii = interrupt_add_source(status, "VIC-II");
        restore = interrupt_add_source(status, "RestoreKEY");
    }
    void TearDown() override { interrupt_status_destroy(status); }

    // The status is given the addresses of these two members, so they must live as long as it
    // does. A test that assigns clk changes the current time the status sees.
    uint32_t last_opcode_info = 0;
    CLOCK clk = 0;
    interrupt_status *status = nullptr;
    int cia1 = -1, vicii = -1, restore = -1;
};

TEST_F(InterruptTest, SourcesAreNumberedInOrderAndStartReleased)
{
    EXPECT_EQ(cia1, 0);
    EXPECT_EQ(vicii, 1);
    EXPECT_EQ(restore, 2);
    EXPECT_EQ(status->names[1], "VIC-II");
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(interrupt_get_lines(status, s), 0);
    }
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
}

// The line stays pending while at least one source holds it. nirq counts holding sources, not
// calls: it goes 1, still 1, 2, then 1 and 0 as the two sources let go.
TEST_F(InterruptTest, IrqIsALevelHeldByAnySource)
{
    interrupt_set_irq(status, cia1, 1, 100);
    EXPECT_EQ(status->irq_clk, 100u);
    interrupt_set_irq(status, cia1, 1, 150);
    EXPECT_EQ(status->irq_clk, 100u) << "a source already holding IRQ moves nothing";
    interrupt_set_irq(status, vicii, 1, 200);
    EXPECT_EQ(status->irq_clk, 200u) << "a newly asserting source moves the IRQ clock";
    EXPECT_EQ(status->nirq, 2);

    interrupt_set_irq(status, cia1, 0, 300);
    EXPECT_EQ(interrupt_pending(status) & IK_IRQ, IK_IRQ);
    // The getter returns the line's bit or 0, not a plain 1, hence the comparison with
    // INTERRUPT_LINE_IRQ.
    EXPECT_EQ(interrupt_get_irq(status, cia1), 0);
    EXPECT_EQ(interrupt_get_irq(status, vicii), INTERRUPT_LINE_IRQ);
    interrupt_set_irq(status, cia1, 0, 310);
    EXPECT_EQ(status->nirq, 1) << "releasing a released source counts nothing";
    interrupt_set_irq(status, vicii, 0, 400);
    EXPECT_EQ(interrupt_pending(status) & IK_IRQ, 0u);
    EXPECT_EQ(status->nirq, 0);
}

// An NMI is latched when the count of holders rises from 0 to 1, and releasing the line does not
// withdraw it. The second edge at 120 finds the first still pending, so nmi_clk stays at 100.
TEST_F(InterruptTest, NmiIsAnEdgeClearedOnlyByTheCpu)
{
    interrupt_set_nmi(status, restore, 1, 100);
    interrupt_set_nmi(status, restore, 0, 110);
    interrupt_set_nmi(status, restore, 1, 120);
    EXPECT_EQ(interrupt_pending(status) & IK_NMI, IK_NMI);
    EXPECT_EQ(status->nmi_clk, 100u) << "one NMI, timed by the first edge";

    interrupt_set_nmi(status, cia1, 1, 130);
    EXPECT_EQ(status->nmi_clk, 100u) << "a second source makes no new edge";
    EXPECT_EQ(status->nnmi, 2);

    // The CPU takes the NMI; while any source holds the line, no new edge.
    status->global_pending_int &= ~IK_NMI;
    // cia1 still holds the line, so nnmi only goes from 2 to 1 and back to 2. It never reaches 0,
    // and the new assertion at 150 is therefore no edge.
    interrupt_set_nmi(status, restore, 0, 140);
    interrupt_set_nmi(status, restore, 1, 150);
    EXPECT_EQ(interrupt_pending(status) & IK_NMI, 0u);

    // With both sources released the count is 0, which arms the line again: the assertion at 180
    // latches a new NMI with its own clock.
    interrupt_set_nmi(status, restore, 0, 160);
    interrupt_set_nmi(status, cia1, 0, 170);
    EXPECT_EQ(status->nnmi, 0);
    interrupt_set_nmi(status, cia1, 1, 180);
    EXPECT_EQ(interrupt_pending(status) & IK_NMI, IK_NMI);
    EXPECT_EQ(status->nmi_clk, 180u);
}

TEST_F(InterruptTest, LineOperationsIgnoreNullStatusAndUnknownSources)
{
    interrupt_set_irq(nullptr, 0, 1, 5);
    interrupt_set_nmi(nullptr, 0, 1, 5);
    // Three sources take the numbers 0 to 2, so 3 is the first number past the end and -1 the
    // nearest below the range.
    interrupt_set_irq(status, 3, 1, 5);
    interrupt_set_irq(status, -1, 1, 5);
    interrupt_set_nmi(status, 3, 1, 5);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    EXPECT_EQ(status->nirq + status->nnmi, 0);
    EXPECT_EQ(interrupt_get_lines(status, 3), 0);
}

TEST_F(InterruptTest, AReleaseWithoutACountIsReportedAndIgnored)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    // A snapshot reload without recount sets the bits but no counts.
    interrupt_reload_irq(status, cia1, 1);
    interrupt_reload_nmi(status, cia1, 1);
    interrupt_set_irq(status, cia1, 0, 10);
    interrupt_set_nmi(status, cia1, 0, 10);
    // Both complaints must arrive in call order with nothing else logged, as the whole text is
    // compared.
    EXPECT_EQ(log.text(), "interrupt_set_irq(): wrong nirq!\ninterrupt_set_nmi(): wrong nnmi!\n");
    // A refused release leaves the source's bits set as well as the counts at 0, so the counts
    // cannot go negative.
    EXPECT_EQ(interrupt_get_lines(status, cia1), INTERRUPT_LINE_IRQ | INTERRUPT_LINE_NMI);
    EXPECT_EQ(status->nirq, 0);
    EXPECT_EQ(status->nnmi, 0);
}

// One steal situation: the records to place in the status, the clock at which an interrupt arrives
// and the clock it should be counted from.
struct StealCase {
    const char *what;
    std::vector<std::pair<int, CLOCK>> records;  // offset, start clock
    CLOCK last_end;
    CLOCK clk;
    CLOCK expected;
};

// GoogleTest finds this by its name and argument types and prints the case's name instead of
// dumping its bytes when a check fails.
void PrintTo(const StealCase &c, std::ostream *os) { *os << c.what; }

class StealAdjusted : public InterruptTest, public ::testing::WithParamInterface<StealCase> {};

// The clock selects a steal record, and that record's offset decides whether the result is the end
// of the steal or a little before it. In the cases below offset 0 gives the end itself, 120, while
// offsets 2 and 3 both give 120 - 2 = 118.
TEST_P(StealAdjusted, CountsFromTheEndOfTheSteal)
{
    const StealCase &c = GetParam();
    // num_dma_per_opcode is both the next free index and the record count, so it may only be
    // raised after both arrays are filled at that index.
    for (const auto &[offset, start] : c.records) {
        status->dma_offset[status->num_dma_per_opcode] = offset;
        status->dma_start_clk[status->num_dma_per_opcode] = start;
        status->num_dma_per_opcode++;
    }
    status->last_stolen_end = c.last_end;
    CLOCK out = 0;
    // The result comes back twice, as the return value and through the pointer, and the two must
    // agree.
    EXPECT_EQ(interrupt_steal_adjusted_clk(status, c.clk, &out), c.expected);
    EXPECT_EQ(out, c.expected);
}

// A record already applies one cycle before its start: with a start of 110, clock 109 selects the
// second record and gives 118, while 108 still belongs to the first and gives 120. A clock before
// all records falls back to the first. The names become part of the test names, so they may hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Records, StealAdjusted,
    ::testing::Values(
        StealCase{"BeforeEveryRecordStopsAtTheFirst", {{0, 100}, {3, 110}}, 120, 50, 120},
        StealCase{"InsideTheFirstRecord", {{0, 100}, {3, 110}}, 120, 105, 120},
        StealCase{"OneBeforeTheLastStartHitsTheLast", {{0, 100}, {3, 110}}, 120, 109, 118},
        StealCase{"OneBeforeThatStaysWithTheFirst", {{0, 100}, {3, 110}}, 120, 108, 120},
        StealCase{"FirstRecordWithAnOffset", {{2, 100}, {0, 110}}, 120, 100, 118},
        StealCase{"LastRecordWithoutOffset", {{2, 100}, {0, 110}}, 120, 115, 120},
        StealCase{"NoRecordsGiveTheLastEnd", {}, 77, 10, 77}),
    [](const auto &info) { return std::string(info.param.what); });

// The steal ends at 140. Clocks 120 and 130 lie before that and are moved to 140; 145 lies after
// it and is kept. At exactly 140 both ways give the same clock.
TEST_F(InterruptTest, RaisingDuringAStealUsesTheAdjustedClockOnlyWhenTheStealEndsLater)
{
    status->dma_offset[0] = 0;
    status->dma_start_clk[0] = 100;
    status->num_dma_per_opcode = 1;
    status->last_stolen_end = 140;

    interrupt_set_irq(status, cia1, 1, 120);
    EXPECT_EQ(status->irq_clk, 140u);
    interrupt_set_nmi(status, cia1, 1, 130);
    EXPECT_EQ(status->nmi_clk, 140u);
    interrupt_set_irq(status, vicii, 1, 140);
    EXPECT_EQ(status->irq_clk, 140u);
    interrupt_set_irq(status, restore, 1, 145);
    EXPECT_EQ(status->irq_clk, 145u);
}

// A plain counter at namespace scope, because the callbacks are bare functions that carry no data.
// The fixture does not clear it, so a test that checks it must set it to 0 first.
int reset_calls = 0;
void count_reset() { reset_calls++; }

// Fills as many fields as possible with values other than their initial ones, so that a field the
// reset forgets shows up. What describes the wiring, that is the sources, their names and the
// opcode pointer, has to survive.
TEST_F(InterruptTest, ResetClearsStateButKeepsSourcesAndTheOpcodePointer)
{
    interrupt_set_irq(status, cia1, 1, 10);
    interrupt_set_nmi(status, vicii, 1, 20);
    status->num_dma_per_opcode = 2;
    status->last_stolen_cycles = 3;
    status->last_stolen_end = 40;
    interrupt_set_nmi_callback(status, count_reset);
    interrupt_set_reset_callback(status, count_reset);
    interrupt_set_monitor(status);
    interrupt_set_dma(status);
    // interrupt_queue_trap() takes no status and works on this global, so without the assignment
    // the request would not reach the status under test.
    maincpu_int_status = status;
    ASSERT_EQ(interrupt_queue_trap([](uint16_t, void *) {}, nullptr), 0);

    interrupt_status_reset(status);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    EXPECT_EQ(status->num_sources, 3);
    EXPECT_EQ(status->names[2], "RestoreKEY");
    EXPECT_EQ(status->last_opcode_info_ptr, &last_opcode_info);
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(interrupt_get_lines(status, s), 0);
    }
    EXPECT_EQ(status->nirq + status->nnmi + status->num_dma_per_opcode, 0);
    EXPECT_EQ(status->irq_clk + status->nmi_clk + status->last_stolen_cycles +
                  status->last_stolen_end,
              0u);
    EXPECT_EQ(status->nmi_trap_func, nullptr);
    EXPECT_EQ(status->reset_trap_func, nullptr);
    EXPECT_EQ(status->num_traps, 0);
}

TEST_F(InterruptTest, ClearingResetCallsTheResetCallback)
{
    reset_calls = 0;
    // Raising on a null status must do nothing; the exact comparison below then shows that only
    // the second call had an effect.
    interrupt_raise_reset(nullptr);
    interrupt_raise_reset(status);
    EXPECT_EQ(interrupt_pending(status), IK_RESET);
    // No callback is set yet, so this clear has to work without one. The same pair of calls is
    // repeated once count_reset is installed.
    interrupt_clear_reset(status);
    EXPECT_EQ(reset_calls, 0);
    interrupt_set_reset_callback(status, count_reset);
    interrupt_raise_reset(status);
    interrupt_clear_reset(status);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    EXPECT_EQ(reset_calls, 1);
}

// irq_recount decides what a reload does. While it is 0 a reload changes only the source's line
// bits; while it is 1 it also keeps the counts and the pending bits in step, for NMI as well as
// for IRQ.
TEST_F(InterruptTest, ReloadCountsOnlyWhileRecounting)
{
    interrupt_reload_irq(status, cia1, 1);
    EXPECT_EQ(interrupt_get_irq(status, cia1), INTERRUPT_LINE_IRQ);
    EXPECT_EQ(status->nirq, 0);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    // Drops the bit again, because a source that already holds its line would not be counted once
    // recounting is on.
    interrupt_reload_irq(status, cia1, 0);

    status->irq_recount = 1;
    interrupt_reload_irq(status, cia1, 1);
    interrupt_reload_irq(status, vicii, 1);
    // A repeated reload of the same source must not count twice: the total is 2 for two sources,
    // not 3 for three calls.
    interrupt_reload_irq(status, vicii, 1);
    EXPECT_EQ(status->nirq, 2);
    EXPECT_EQ(interrupt_pending(status), IK_IRQ);
    interrupt_reload_irq(status, cia1, 0);
    EXPECT_EQ(interrupt_pending(status), IK_IRQ);
    interrupt_reload_irq(status, vicii, 0);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);

    interrupt_reload_nmi(status, restore, 1);
    interrupt_reload_nmi(status, cia1, 1);
    EXPECT_EQ(status->nnmi, 2);
    EXPECT_EQ(interrupt_pending(status), IK_NMI);
    // Releasing keeps the edge unless it happened at the current clock.
    status->nmi_clk = 500;
    // The NMI was latched at 500 and the time is now 600, so this release leaves it pending.
    // Below, the time is set back to 500, equal to nmi_clk, and the release by the last holder
    // withdraws it.
    clk = 600;
    interrupt_reload_nmi(status, restore, 0);
    EXPECT_EQ(interrupt_pending(status), IK_NMI);
    clk = 500;
    interrupt_reload_nmi(status, cia1, 0);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    EXPECT_EQ(status->nnmi, 0);
}

struct ShiftCase {
    int direction;
    CLOCK clk;
    CLOCK amount;
    CLOCK expected;
};

class InterruptShift : public InterruptTest, public ::testing::WithParamInterface<ShiftCase> {};

// All three clocks start from the same value, so a single expected number covers them.
TEST_P(InterruptShift, MovesEveryClockAndStopsAtZero)
{
    const ShiftCase &c = GetParam();
    status->irq_clk = status->nmi_clk = status->last_stolen_end = c.clk;
    interrupt_shift_clocks(status, c.amount, c.direction);
    EXPECT_EQ(status->irq_clk, c.expected);
    EXPECT_EQ(status->nmi_clk, c.expected);
    EXPECT_EQ(status->last_stolen_end, c.expected);
}

// Only the sign of the direction counts: -5 moves by the amount once, 1001 - 1000 = 1. Moving 999
// down by 1000 stops at 0 instead of going below it, and direction 0 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Directions, InterruptShift,
    ::testing::Values(ShiftCase{-1, 5000, 1000, 4000}, ShiftCase{-1, 1000, 1000, 0},
                      ShiftCase{-1, 999, 1000, 0}, ShiftCase{-5, 1001, 1000, 1},
                      ShiftCase{1, 999, 1000, 1999}, ShiftCase{0, 999, 1000, 999}));

// Host functions queued for the main CPU.
class TrapQueue : public InterruptTest {
protected:
    void SetUp() override
    {
        // The base class must run first, as it creates the status the global is pointed at.
        InterruptTest::SetUp();
        maincpu_int_status = status;
        runs.clear();
    }
    void TearDown() override
    {
        // The global is cleared before the base class destroys the status, so that it never points
        // at freed memory.
        maincpu_int_status = nullptr;
        InterruptTest::TearDown();
    }

    // Static, because the queue takes a plain function pointer. Each call adds "pc:text" to runs,
    // which records the order, the program counter and the data together.
    static void note(uint16_t pc, void *data)
    {
        runs.push_back(std::to_string(pc) + ":" + static_cast<const char *>(data));
    }
    // Queues from inside a running handler, the case in which the queue changes while one of its
    // entries is being executed.
    static void note_and_queue(uint16_t pc, void *data)
    {
        note(pc, data);
        interrupt_queue_trap(note, const_cast<char *>("follow-up"));
    }

    // Static so that the static handlers can reach it. It is therefore shared by the tests of this
    // fixture, and SetUp() has to empty it.
    static std::vector<std::string> runs;
};

std::vector<std::string> TrapQueue::runs;

TEST_F(TrapQueue, ASingleRequestRunsOnceWithTheProgramCounter)
{
    EXPECT_EQ(interrupt_queue_trap(note, const_cast<char *>("pause")), 0);
    EXPECT_EQ(interrupt_pending(status), IK_TRAP);
    interrupt_run_trap(status, 0xE5CD);
    // The program counter is recorded in decimal: 0xE5CD is 58829.
    EXPECT_EQ(runs, (std::vector<std::string>{"58829:pause"}));
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
}

// One call to interrupt_run_trap() takes one request, the oldest. IK_TRAP stays pending until the
// last has been taken, so the caller knows to come back.
TEST_F(TrapQueue, TwoRequestsBothRunInOrder)
{
    interrupt_queue_trap(note, const_cast<char *>("first"));
    interrupt_queue_trap(note, const_cast<char *>("second"));
    interrupt_run_trap(status, 1);
    EXPECT_EQ(interrupt_pending(status), IK_TRAP) << "the second is still waiting";
    interrupt_run_trap(status, 2);
    EXPECT_EQ(runs, (std::vector<std::string>{"1:first", "2:second"}));
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
}

TEST_F(TrapQueue, AHandlerMayQueueAFurtherRequest)
{
    interrupt_queue_trap(note_and_queue, const_cast<char *>("first"));
    // The follow-up must wait for the next run and not be executed within this one, which is why
    // runs shows it with program counter 2.
    interrupt_run_trap(status, 1);
    EXPECT_EQ(interrupt_pending(status), IK_TRAP);
    interrupt_run_trap(status, 2);
    EXPECT_EQ(runs, (std::vector<std::string>{"1:first", "2:follow-up"}));
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
}

TEST_F(TrapQueue, OverflowIsLoggedAndDropsOnlyTheNewRequest)
{
    static const char *names[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    // Wrap the ring once so the order is checked across its end.
    interrupt_queue_trap(note, const_cast<char *>("x"));
    interrupt_run_trap(status, 0);
    runs.clear();
    // Eight requests fill the queue; the ninth below is turned away with -1 and the eight waiting
    // ones keep their order.
    for (const char *name : names) {
        ASSERT_EQ(interrupt_queue_trap(note, const_cast<char *>(name)), 0);
    }
    EXPECT_EQ(interrupt_queue_trap(note, const_cast<char *>("dropped")), -1);
    EXPECT_NE(log.text().find("interrupt_queue_trap()"), std::string::npos);
    // The loop ends only because the pending bit is dropped along with the last request.
    while (interrupt_pending(status) & IK_TRAP) {
        interrupt_run_trap(status, 0);
    }
    EXPECT_EQ(runs,
              (std::vector<std::string>{"0:0", "0:1", "0:2", "0:3", "0:4", "0:5", "0:6", "0:7"}));
}

TEST_F(TrapQueue, ResetEmptiesTheQueue)
{
    interrupt_queue_trap(note, const_cast<char *>("first"));
    interrupt_queue_trap(note, const_cast<char *>("second"));
    interrupt_status_reset(status);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    // Running with an empty queue has to be harmless: no old handler may be called after a reset.
    interrupt_run_trap(status, 0);
    EXPECT_TRUE(runs.empty());
    interrupt_queue_trap(note, const_cast<char *>("after"));
    interrupt_run_trap(status, 3);
    EXPECT_EQ(runs, (std::vector<std::string>{"3:after"}));
}

// Uses no fixture, since the point is that no status is registered. The global lives as long as
// the process, so it is set to null here and not assumed to be.
TEST(TrapQueueWithoutCpu, IsRefusedBeforeTheMainStatusExists)
{
    maincpu_int_status = nullptr;
    EXPECT_EQ(interrupt_queue_trap([](uint16_t, void *) {}, nullptr), -1);
}

// The interrupt fields of the CPU's snapshot module.
class InterruptSnapshot : public InterruptTest {
protected:
    // Writes a module "MAINCPU" with the clocks and, when asked, the lines.
    void write_module(interrupt_status *from, bool with_lines)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        {
            // The inner block ends the module object's life before the snapshot is closed. The
            // explicit close() is there for its result, which reports whether the module was
            // written.
            auto io = snapshot_io::create(s, "MAINCPU", 1, 1);
            EXPECT_EQ(interrupt_snapshot_clocks(from, io), 0);
            if (with_lines) {
                EXPECT_EQ(interrupt_snapshot_lines(from, io), 0);
            }
            EXPECT_EQ(io.close(), 0);
        }
        EXPECT_EQ(snapshot_close(s), 0);
    }

    // Always loads into the fixture's status. The same two functions save or load depending on how
    // io was made, and they must be called in the order used for writing: clocks, then lines.
    void read_module(int expect_clocks, int expect_lines)
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        {
            auto io = snapshot_io::open(s, "MAINCPU");
            ASSERT_FALSE(io.missing());
            EXPECT_EQ(interrupt_snapshot_clocks(status, io), expect_clocks);
            EXPECT_EQ(interrupt_snapshot_lines(status, io), expect_lines);
        }
        snapshot_close(s);
    }

    ScratchDir dir;
    // Initialised from dir, so it has to be declared after it.
    std::string file = dir.file("state.vsf");
};

TEST_F(InterruptSnapshot, RoundTripRestoresClocksAndLines)
{
    interrupt_status *from = interrupt_status_create();
    interrupt_status_init(from, nullptr);
    int a = interrupt_add_source(from, "a");
    int b = interrupt_add_source(from, "b");
    interrupt_set_irq(from, a, 1, 1234);
    interrupt_set_irq(from, b, 1, 1300);
    interrupt_set_nmi(from, a, 1, 1250);
    // Set after the interrupts are raised. Had the steal end of 1290 been there earlier, the NMI
    // at 1250 would have been moved to it.
    from->last_stolen_cycles = 40;
    from->last_stolen_end = 1290;
    write_module(from, true);
    interrupt_status_destroy(from);

    // Gives the target a held line and a non-zero word beforehand, so the checks show that loading
    // replaces old state and does not add to it: nirq is 2, not 3.
    interrupt_set_irq(status, restore, 1, 5);
    status->restore_words[0] = 9;
    read_module(0, 0);
    EXPECT_EQ(status->irq_clk, 1300u);
    EXPECT_EQ(status->nmi_clk, 1250u);
    EXPECT_EQ(status->last_stolen_cycles, 40u);
    EXPECT_EQ(status->last_stolen_end, 1290u);
    EXPECT_EQ(status->nirq, 2);
    EXPECT_EQ(status->nnmi, 1);
    EXPECT_EQ(interrupt_pending(status), IK_IRQ | IK_NMI);
    EXPECT_EQ(interrupt_get_lines(status, restore), 0) << "lines are the chips' to reload";
    EXPECT_EQ(status->restore_words[0], 0u);
    // The counts came from the file, so later line reloads by the chips must not count them a
    // second time.
    EXPECT_EQ(status->irq_recount, 0);
}

// A module that ends after the clocks is accepted: reading the lines still returns 0. With no
// counts to load, they start from 0 and irq_recount is left at 1, so that the reloads of the
// single sources build them up again.
TEST_F(InterruptSnapshot, AnOlderModuleWithoutLinesLeavesTheRecountOn)
{
    interrupt_status *from = interrupt_status_create();
    from->irq_clk = 77;
    write_module(from, false);
    interrupt_status_destroy(from);

    interrupt_set_irq(status, cia1, 1, 5);
    read_module(0, 0);
    EXPECT_EQ(status->irq_clk, 77u);
    EXPECT_EQ(status->nirq, 0);
    EXPECT_EQ(interrupt_pending(status), IK_NONE);
    EXPECT_EQ(status->irq_recount, 1);
    interrupt_reload_irq(status, cia1, 1);
    EXPECT_EQ(interrupt_pending(status), IK_IRQ) << "the chips' reloads recount";
}

TEST_F(InterruptSnapshot, ATruncatedClockFieldFails)
{
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Written with the low-level calls to get a module that ends after two dwords, so reading the
    // clocks runs out of data.
    snapshot_module *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    snapshot_module_write_dword(m, 1);
    snapshot_module_write_dword(m, 2);
    snapshot_module_close(m);
    snapshot_close(s);
    // The failed module fails the lines too.
    read_module(-1, -1);
}

// The saved status has an empty queue, yet the request queued here is still pending after loading.
// Waiting host functions belong to the running program and not to the saved machine.
TEST_F(InterruptSnapshot, QueuedTrapsOutliveTheRestore)
{
    interrupt_status *from = interrupt_status_create();
    write_module(from, true);
    interrupt_status_destroy(from);

    maincpu_int_status = status;
    interrupt_queue_trap([](uint16_t, void *) {}, nullptr);
    read_module(0, 0);
    EXPECT_EQ(interrupt_pending(status), IK_TRAP);
    // This fixture does not clear the global itself, so the test does so before the status is
    // destroyed.
    maincpu_int_status = nullptr;
}

}  // namespace
