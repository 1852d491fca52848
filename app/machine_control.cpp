#include "services/machine_control.h"

#include <memory>
#include <string>

#include "c64/c64.h"
#include "c64/memory.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/util.h"
#include "core/vsync.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "services/storage.h"

namespace {

std::unique_ptr<mon_interface> maincpu_monitor;

constexpr int EVENT_RESET_REQUEST = 8;

// A JAM met again within this many cycles of the reset it asked for (a
// KERNAL that jams at its reset vector) repeats hundreds of times a second.
constexpr CLOCK jam_repeat_window = 20000;  // about a frame

// Such repeats are counted and logged once, when they end, instead of a JAM
// and a reset each.
struct jam_repeat_state {
    std::string text;                // the last JAM, as logged
    bool reset_asked = false;        // the coming reset is that JAM's answer
    bool last_reset_by_jam = false;  // the last reset was
    bool quiet_reset = false;        // the coming reset repeats a logged one
    unsigned long repeats = 0;
};
jam_repeat_state jam_repeat;

void log_jam_repeats()
{
    if (jam_repeat.repeats > 0) {
        log_print_message(LOG_DEFAULT, "%s repeated at once after %lu more resets.",
                          jam_repeat.text.c_str(), jam_repeat.repeats);
    }
    jam_repeat.repeats = 0;
}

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
    // A termination request survives the reset; a machine that only ever
    // resets never reaches the check at the end of a frame.
    host_check_signals();
    if (jam_repeat.reset_asked) {
        jam_repeat.reset_asked = false;
        jam_repeat.last_reset_by_jam = true;
    } else {
        log_jam_repeats();
        jam_repeat.last_reset_by_jam = false;
        jam_repeat.quiet_reset = false;
    }
    if (!jam_repeat.quiet_reset) {
        log_print_message(LOG_DEFAULT, "Main CPU: RESET.");
    }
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

    std::string logged = text;
    str_trim_spaces(logged);
    const bool repeat = jam_repeat.last_reset_by_jam && logged == jam_repeat.text &&
                        maincpu_clk < jam_repeat_window;
    if (repeat) {
        jam_repeat.repeats++;
    } else {
        log_jam_repeats();
        jam_repeat.text = logged;
        log_print_message(LOG_DEFAULT, "%s.", logged.c_str());
    }

    int action = JAM_NONE;
    switch (ui_ask_monitor_on_jam(text.c_str())) {
    case 0:
        action = JAM_RESET;
        break;
    case 1:
        action = JAM_HARD_RESET;
        break;
    case 2:
        action = JAM_MONITOR;
        break;
    default:
        break;
    }
    jam_repeat.reset_asked = action == JAM_RESET || action == JAM_HARD_RESET;
    jam_repeat.quiet_reset = repeat && jam_repeat.reset_asked;
    if (!jam_repeat.reset_asked) {
        log_jam_repeats();
        jam_repeat.last_reset_by_jam = false;
    }
    return action;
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
    log_jam_repeats();
    jam_repeat = {};
    alarm_context_destroy(maincpu_alarm_context);
    maincpu_alarm_context = nullptr;
    clock_guard_destroy(maincpu_clock_guard);
    maincpu_clock_guard = nullptr;
    maincpu_monitor.reset();
}
