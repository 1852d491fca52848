// A CIA with both timers free-running and their interrupts serviced, run for
// many emulated seconds. The CPU side is reduced to what the chip sees: the
// clock moves on to the next due alarm or interrupt acknowledge, the due
// alarms are called, and an interrupt handler reads the ICR 30 cycles after
// the line goes active. Prints the host time per emulated second and cycle.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "c64/chips/cia.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"

namespace {

constexpr CLOCK PAL_CYCLES_PER_SECOND = 985248;
constexpr CLOCK PAL_CYCLES_PER_FRAME = 19656;
constexpr CLOCK HANDLER_DELAY = 30;

// run() sets both up afresh, so runs can follow one another but not overlap. The set_int callback
// captures nothing and reaches the interrupt status through this pointer.
CLOCK cpu_clk = 0;
interrupt_status *status = nullptr;

struct Result {
    double seconds;
    // Counts acknowledges, not underflows: if both timers run out before one ICR read, that is
    // one.
    unsigned long irqs;
};

Result run(uint16_t latch_a, uint16_t latch_b, CLOCK emulated_seconds)
{
    cpu_clk = 0;
    alarm_context *alarms = alarm_context_create("BenchCPU");
    clock_guard *guard = clock_guard_create(&cpu_clk, CLOCK_GUARD_LIMIT);
    clock_guard_set_base(guard, PAL_CYCLES_PER_FRAME);
    clock_guard_add_callback(
        guard,
        [](CLOCK amount, void *data) {
            alarm_context_shift_clocks(static_cast<alarm_context *>(data), amount, -1);
        },
        alarms);
    static uint32_t opcode_info = 0;
    status = interrupt_status_create();
    interrupt_status_init(status, &opcode_info);

    static int rmw = 0;
    auto *cia = new cia_context;
    cia_context_clear(cia);
    cia->name = "CIA1";
    cia->clk_ptr = &cpu_clk;
    cia->rmw_flag = &rmw;
    cia->interrupt_kind = CIA_INTERRUPT_IRQ;
    cia_callbacks &cb = cia->cb;
    cb.restore_port_a = [](cia_context *, CLOCK, uint8_t) {};
    cb.restore_port_b = [](cia_context *, CLOCK, uint8_t) {};
    cb.store_port_a = [](cia_context *, CLOCK, uint8_t) {};
    cb.store_port_b = [](cia_context *, CLOCK, uint8_t) {};
    cb.store_sdr = [](cia_context *, uint8_t) {};
    cb.read_port_a = [](cia_context *) -> uint8_t { return 0xFF; };
    cb.read_port_b = [](cia_context *) -> uint8_t { return 0xFF; };
    cb.read_icr = [](cia_context *) {};
    cb.read_sdr = [](cia_context *) {};
    cb.set_int = [](cia_context *c, int value, CLOCK clk) {
        interrupt_set_irq(status, c->interrupt_source, value, clk);
    };
    cb.restore_int = [](cia_context *, int) {};
    cb.reset = [](cia_context *) {};
    cb.pulse_pc = [](cia_context *, CLOCK) {};
    cia_init(cia, alarms, status, guard);
    cia_reset(cia);

    cpu_clk = 100;
    cia_store(cia, 4, latch_a & 0xFF);
    cia_store(cia, 5, latch_a >> 8);
    cia_store(cia, 6, latch_b & 0xFF);
    cia_store(cia, 7, latch_b >> 8);
    // Bit 7 of an ICR write sets the mask bits given with it, here those of timers A and B. The
    // latches are written before the timers start, and 0x01 leaves the one-shot bit clear, so each
    // timer reloads after an underflow.
    cia_store(cia, 13, 0x83);
    cia_store(cia, 14, 0x01);
    cia_store(cia, 15, 0x01);

    // Widened before the multiplication: 20000 seconds are 19,704,960,000 cycles, more than 32
    // bits hold.
    const unsigned long long total =
        static_cast<unsigned long long>(emulated_seconds) * PAL_CYCLES_PER_SECOND;
    unsigned long long done = 0;
    unsigned long irqs = 0;
    CLOCK next_frame = cpu_clk + PAL_CYCLES_PER_FRAME;
    CLOCK ack_at = 0;
    bool ack_due = false;

    auto start = std::chrono::steady_clock::now();
    while (done < total) {
        // No step goes past the frame's end, so the guard below gets its check once a frame even
        // when no alarm is near.
        CLOCK target = next_frame;
        CLOCK due = alarm_context_next_pending_clk(alarms);
        if (due < target) {
            target = due;
        }
        if (ack_due && ack_at < target) {
            target = ack_at;
        }
        // Adds up distances, not clock values, so the guard's pullbacks don't disturb the total.
        // It has to come before the clock moves.
        done += target - cpu_clk;
        cpu_clk = target;
        alarm_context_dispatch(alarms, cpu_clk);

        // One acknowledge is outstanding at a time. With the line seen active at clock 1000,
        // ack_at is 1030; an alarm at 1010 is a stop on the way, and since no target lies beyond
        // ack_at, the equality test below is sure to meet it.
        if (!ack_due && (interrupt_pending(status) & IK_IRQ)) {
            ack_due = true;
            ack_at = cpu_clk + HANDLER_DELAY;
        } else if (ack_due && cpu_clk == ack_at) {
            cia_read(cia, 13);
            ack_due = false;
            irqs++;
        }
        if (cpu_clk == next_frame) {
            CLOCK amount = clock_guard_check(guard);
            // Taken from the clock after the check, so it needs no correction; ack_at was computed
            // before it and has to follow the clock down.
            next_frame = cpu_clk + PAL_CYCLES_PER_FRAME;
            ack_at -= amount;
        }
    }
    auto stop = std::chrono::steady_clock::now();

    // The chip goes first, while the alarm context, guard and interrupt status it was initialised
    // with still exist.
    cia_context_free(cia);
    alarm_context_destroy(alarms);
    clock_guard_destroy(guard);
    interrupt_status_destroy(status);
    return {std::chrono::duration<double>(stop - start).count(), irqs};
}

void report(bench_run &bench, const char *what, uint16_t latch_a, uint16_t latch_b,
            long emulated_seconds)
{
    const CLOCK seconds = static_cast<CLOCK>(bench.count(emulated_seconds));
    bench.timed_begin();
    Result r = run(latch_a, latch_b, seconds);
    bench.timed_end();
    double cycles = static_cast<double>(seconds) * PAL_CYCLES_PER_SECOND;
    bench.report("%-44s %6u emulated s  %8.3f host s  %9.1f us/emulated s  %.5f ns/cycle  %lu IRQs",
                 what, seconds, r.seconds, r.seconds * 1e6 / seconds, r.seconds * 1e9 / cycles,
                 r.irqs);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run bench("cia", argc, argv);
    std::printf("CIA, both timers free-running with interrupts serviced (PAL clock)\n");
    // A CIA timer's period is its latch plus one: 0x4025 gives 16422 cycles, about 60 Hz at the
    // PAL clock, and 0x1000 gives 4097.
    report(bench, "timer A 60 Hz, timer B 4097 cycles", 0x4025, 0x1000, 20000);
    report(bench, "timer A every 100 cycles, timer B 4097", 99, 0x1000, 2000);
    return bench.exit_status();
}
