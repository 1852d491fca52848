// The drive chips on their hot path: a VIA with timer 1 free-running and
// its interrupt served, and a RIOT with its timer interrupt served (the
// handler starts the timer again), each with port B and the interrupt flags
// read every 4 cycles, for 100 emulated seconds at 1 MHz. The CPU side is
// reduced to what the chip sees: the clock moves on 4 cycles at a time, due
// alarms are called, and the handler answers 30 cycles after the line goes
// active. The run crosses the drive guard's limit once. Prints register
// accesses per host second.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "c64/chips/riot.h"
#include "c64/chips/via.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"

namespace {

constexpr CLOCK CYCLES_PER_SECOND = 1000000;
CLOCK emulated_seconds = 100;
constexpr CLOCK ACCESS_EVERY = 4;
constexpr CLOCK HANDLER_DELAY = 30;
constexpr CLOCK GUARD_EVERY = 20000;

CLOCK cpu_clk = 0;
int rmw = 0;
uint32_t opcode_info = 0;
interrupt_status *status = nullptr;
int riot_source = -1;

struct Result {
    double seconds;
    unsigned long long accesses;
    unsigned long interrupts;
};

// The drive's timing objects around one chip.
struct Unit {
    Unit()
    {
        cpu_clk = CLOCK_GUARD_LIMIT - emulated_seconds * CYCLES_PER_SECOND / 2;
        alarms = alarm_context_create("Drive0CPU");
        guard = clock_guard_create(&cpu_clk, CLOCK_GUARD_LIMIT);
        clock_guard_add_callback(
            guard,
            [](CLOCK amount, void *data) {
                alarm_context_shift_clocks(static_cast<alarm_context *>(data), amount, -1);
                interrupt_shift_clocks(status, amount, -1);
            },
            alarms);
        status = interrupt_status_create();
        interrupt_status_init(status, &opcode_info);
    }
    ~Unit()
    {
        alarm_context_destroy(alarms);
        clock_guard_destroy(guard);
        interrupt_status_destroy(status);
    }

    // Runs the emulated time: every 4 cycles the due alarms and the two
    // reads, the handler's answer when due.
    template <class Reads, class Serve>
    Result run(Reads reads, Serve serve)
    {
        const unsigned long long total =
            static_cast<unsigned long long>(emulated_seconds) * CYCLES_PER_SECOND;
        unsigned long long accesses = 0;
        unsigned long interrupts = 0;
        bool answer_due = false;
        CLOCK answer_at = 0;
        CLOCK next_guard = cpu_clk + GUARD_EVERY;

        const auto start = std::chrono::steady_clock::now();
        for (unsigned long long done = 0; done < total; done += ACCESS_EVERY) {
            cpu_clk += ACCESS_EVERY;
            if (cpu_clk >= alarm_context_next_pending_clk(alarms)) {
                alarm_context_dispatch(alarms, cpu_clk);
            }
            reads();
            accesses += 2;
            if (!answer_due && (interrupt_pending(status) & IK_IRQ)) {
                answer_due = true;
                answer_at = cpu_clk + HANDLER_DELAY;
            } else if (answer_due && cpu_clk >= answer_at) {
                serve();
                accesses++;
                interrupts++;
                answer_due = false;
            }
            if (cpu_clk >= next_guard) {
                const CLOCK amount = clock_guard_check(guard);
                answer_at -= amount;
                next_guard = cpu_clk + GUARD_EVERY;
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(stop - start).count(), accesses, interrupts};
    }

    alarm_context *alarms = nullptr;
    clock_guard *guard = nullptr;
};

Result run_via()
{
    Unit unit;
    auto *via = new via_context;
    via_context_clear(via);
    via->name = "1541Drive0Via2";
    via->module_name = "VIA2D0";
    via->clk_ptr = &cpu_clk;
    via->rmw_flag = &rmw;
    via->interrupt_kind = INTERRUPT_LINE_IRQ;
    via->cb.read_port_a = [](via_context *) -> uint8_t { return 0xFF; };
    via->cb.read_port_b = [](via_context *) -> uint8_t { return 0xEF; };
    via->cb.set_int = [](via_context *, int source, int value) {
        interrupt_set_irq(status, source, value, cpu_clk);
    };
    via_init(via, unit.alarms, status, unit.guard);
    via_reset(via);
    // Timer 1 free-running at 100 Hz with its interrupt; PB7 off.
    via_store(via, VIA_ACR, 0x40);
    via_store(via, VIA_IER, 0xC0);
    via_store(via, VIA_T1LL, 9998 & 0xFF);
    via_store(via, VIA_T1CH, 9998 >> 8);

    Result r = unit.run(
        [via] {
            via_read(via, VIA_PRB);
            via_read(via, VIA_IFR);
        },
        [via] { via_read(via, VIA_T1CL); });
    via_context_free(via);
    return r;
}

Result run_riot()
{
    Unit unit;
    auto *riot = new riot_context;
    riot_context_clear(riot);
    riot->name = "RIOT2D0";
    riot->clk_ptr = &cpu_clk;
    riot->rmw_flag = &rmw;
    riot->cb.read_port_a = [](riot_context *) -> uint8_t { return 0xFF; };
    riot->cb.read_port_b = [](riot_context *) -> uint8_t { return 0xEF; };
    riot->cb.set_int = [](riot_context *, int level, CLOCK clk) {
        interrupt_set_irq(status, riot_source, level, clk);
    };
    riot_source = interrupt_add_source(status, "RIOT2D0");
    riot_init(riot, unit.alarms, unit.guard);
    riot_reset(riot);
    // 156 x 64 cycles, about 100 Hz, with its interrupt.
    constexpr uint16_t TIMER_64_IRQ = 0x1E;
    riot_store(riot, TIMER_64_IRQ, 156);

    Result r = unit.run(
        [riot] {
            riot_read(riot, 0x02);
            riot_read(riot, 0x05);
        },
        [riot] { riot_store(riot, TIMER_64_IRQ, 156); });
    riot_context_free(riot);
    return r;
}

void report(bench_run &bench, const char *what, Result (*run)())
{
    bench.timed_begin();
    const Result r = run();
    bench.timed_end();
    bench.report("%-58s %3u emulated s  %7.3f host s  %6.1f M accesses/host s  %lu interrupts",
                 what, emulated_seconds, r.seconds, r.accesses / r.seconds / 1e6, r.interrupts);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run bench("drivechips", argc, argv);
    emulated_seconds = static_cast<CLOCK>(bench.count(100));
    std::printf("Drive chips, port B and interrupt flags read every 4 cycles (1 MHz clock)\n");
    report(bench, "VIA, timer 1 free-running at 100 Hz, interrupt served", run_via);
    report(bench, "RIOT, timer (divider 64) at about 100 Hz, interrupt served", run_riot);
    return bench.exit_status();
}
