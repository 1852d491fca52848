// Cost of the alarm due test and of re-arming, in the pattern of the CPU
// loop: the clock advances by one instruction at a time and a handful of
// chip alarms re-arm themselves at their own periods.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "core/alarm.h"
#include "core/interrupt.h"

namespace {

struct chip_timer {
    alarm_t *alarm;
    CLOCK period;
    unsigned long fired;
};

void rearm(int offset, void *data)
{
    auto *t = static_cast<chip_timer *>(data);
    t->fired++;
    alarm_set(t->alarm, t->alarm->context->next_pending_clk + t->period);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("alarm", argc, argv);
    alarm_context *context = alarm_context_create("MainCPU");
    // Periods of the order of a raster line, timers and a frame.
    const CLOCK periods[] = {63, 65, 1000, 4000, 19656, 17095, 123, 7000};
    chip_timer timers[8];
    for (int i = 0; i < 8; i++) {
        timers[i] = {alarm_create(context, "timer", rearm, &timers[i]), periods[i], 0};
        alarm_set(timers[i].alarm, periods[i]);
    }

    const CLOCK cycles = static_cast<CLOCK>(run.count(200000000));
    unsigned long checks = 0;
    run.timed_begin();
    auto start = std::chrono::steady_clock::now();
    for (CLOCK clk = 0; clk < cycles; clk += 2 + (clk & 3)) {
        alarm_context_dispatch(context, clk);
        checks++;
    }
    auto end = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(end - start).count();

    unsigned long fired = 0;
    for (const chip_timer &t : timers) {
        fired += t.fired;
    }
    run.report("loop: %lu due tests, %lu alarms run, %.2f ns per due test, runs included", checks,
               fired, ns / checks);
    run.report("loop: %.1f M emulated cycles per second (alarms alone)", cycles / ns * 1000.0);

    interrupt_status *status = interrupt_status_create();
    int source = interrupt_add_source(status, "CIA1");
    const int toggles = static_cast<int>(run.count(50000000));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < toggles; i++) {
        interrupt_set_irq(status, source, i & 1, static_cast<CLOCK>(i));
    }
    end = std::chrono::steady_clock::now();
    ns = std::chrono::duration<double, std::nano>(end - start).count();
    run.timed_end();
    run.report("interrupt_set_irq: %.2f ns per call (pending word %u)", ns / toggles,
               interrupt_pending(status));

    interrupt_status_destroy(status);
    alarm_context_destroy(context);
    return run.exit_status();
}
