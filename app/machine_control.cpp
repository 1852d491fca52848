#include "services/machine_control.h"

#include <memory>

#include "c64/c64.h"
#include "c64/memory.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/vsync.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "services/storage.h"

namespace {

std::unique_ptr<mon_interface> maincpu_monitor;

constexpr int EVENT_RESET_REQUEST = 8;

}  // namespace

void machine_request_reset(int mode)
{
    if (event_is_playing_back()) {
        return;
    }
    event_record(EVENT_RESET_REQUEST, &mode, sizeof mode);
    machine_replay_reset(mode);
}

void machine_replay_reset(int mode)
{
    if (mode != MACHINE_RESET_SOFT && mode != MACHINE_RESET_HARD) {
        return;
    }
    if (mode == MACHINE_RESET_HARD) {
        mem_powerup();
        c64_powerup();
    }
    // The CPU performs the reset at its next instruction boundary.
    interrupt_raise_reset(maincpu_int_status);
}

void machine_reset_all()
{
    log_print_message(LOG_DEFAULT, "Main CPU: RESET.");
    c64_reset();
    autostart_reset();
    mem_build_config_tables();
    event_reset_hook();
    vsync_restart_speed_measure();
}

int machine_ask_jam_action(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);

    switch (ui_ask_monitor_on_jam(text.c_str())) {
    case 0:
        return JAM_RESET;
    case 1:
        return JAM_HARD_RESET;
    case 2:
        return JAM_MONITOR;
    default:
        return JAM_NONE;
    }
}

void maincpu_early_init()
{
    maincpu_interrupt_status_bind();
    maincpu_monitor = std::make_unique<mon_interface>();
}

void maincpu_init_timing()
{
    maincpu_alarm_context = alarm_context_create("MainCPU");
    maincpu_clock_guard = clock_guard_create(&maincpu_clk, CLOCK_GUARD_LIMIT);
    clock_guard_add_callback(
        maincpu_clock_guard, [](CLOCK amount, void *) { maincpu_clock_pullback(amount); }, nullptr);
}

void maincpu_clock_pullback(uint32_t amount)
{
    if (maincpu_alarm_context != nullptr) {
        alarm_context_shift_clocks(maincpu_alarm_context, amount, -1);
    }
    interrupt_shift_clocks(maincpu_int_status, amount, -1);
}

void maincpu_shutdown_timing()
{
    alarm_context_destroy(maincpu_alarm_context);
    maincpu_alarm_context = nullptr;
    clock_guard_destroy(maincpu_clock_guard);
    maincpu_clock_guard = nullptr;
    maincpu_monitor.reset();
}
