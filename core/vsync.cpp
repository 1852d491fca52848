/*
 * Paces emulated frames against the host's tick counter and decides whether the next frame is
 * drawn. vsync_do_frame carries each frame through: it flushes sound, compares the time with the
 * frame's due time, sleeps or waits for the vertical blank, picks the skip and lets adapt() trim
 * the period from the sound correction. Settings and machine timing meet in recompute(), which
 * only raises the restart and resync flags; the next frame acts on them. The period stays 0,
 * meaning no speed limit, until both vsync_init and vsync_set_timing have run.
 */
#include "core/vsync.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/pacer.h"
#include "services/platform.h"

namespace {

constexpr int MAX_SKIPPED_FRAMES = 10;

int key_speed = 100;
int key_refresh_rate = 0;
int key_warp = 0;

// The designators must follow the member order of vsync_host_timer. A member left out would be
// null, and the pacer calls these pointers without a test.
const vsync_host_timer platform_timer = {
    .init = hostsync_init,
    .now = hostsync_now,
    .sleep = hostsync_sleep,
    .mark_vblank = hostsync_mark_vblank,
    .wait_vblank = hostsync_wait_vblank,
    .vblank_enabled = hostsync_vblank_enabled,
    .show_speed = hostsync_show_speed,
    .poll_events = hostsync_poll_events,
    .frame_done = hostsync_frame_done,
};
const vsync_host_timer *timer = &platform_timer;

// Times and periods are in host ticks. A window_minimum of INT_MAX means that the window has no
// sample yet. restart re-anchors the due time and the speed display, while resync drops the
// learned period and its window.
struct pacer_state {
    int ticks_per_second = 0;
    double refresh_rate = 0.0;
    int cycles_per_second = 0;
    int speed_percent = 0;
    int nominal_period = 0;
    int adapted_period = 0;
    int next_frame_time = 0;
    int previous_now = 0;
    int display_time = 0;
    CLOCK display_clock = 0;
    int frames_since_display = 0;
    int skipped_since_display = 0;
    int consecutive_skips = 0;
    int window_start = 0;
    int window_frames = 0;
    int window_minimum = INT_MAX;
    int previous_minimum = 0;
    int restart = 1;
    int resync = 1;
    void (*machine_hook)() = nullptr;
    const CLOCK *main_clock = nullptr;
};

pacer_state pacer;

// The main clock as the machine handed it over; 0 before.
CLOCK main_clock() { return pacer.main_clock != nullptr ? *pacer.main_clock : 0; }

// Tick counts are signed 32-bit and may wrap: differences are taken modulo
// 2^32 so that nearby times always compare correctly.
int ticks_between(int from, int to) { return int(uint32_t(to) - uint32_t(from)); }

void recompute()
{
    if (key_speed > 0 && pacer.refresh_rate > 0.0 && pacer.ticks_per_second > 0) {
        pacer.speed_percent = key_speed;
        // With 1000000 ticks per second, 50 Hz and speed 200 this gives 20000 * 100 / 200 = 10000
        // ticks per frame.
        pacer.nominal_period = int(pacer.ticks_per_second / pacer.refresh_rate * 100.0 / key_speed);
        pacer.adapted_period = pacer.nominal_period;
    } else {
        pacer.speed_percent = 0;
        pacer.nominal_period = 0;
        pacer.adapted_period = 0;
    }
    pacer.restart = 1;
    pacer.resync = 1;
}

int set_speed(int value, int)
{
    key_speed = value;
    sound_apply_relative_speed(value);
    recompute();
    return 0;
}

int set_refresh_rate(int value, int)
{
    if (value < 0) {
        return -1;
    }
    key_refresh_rate = value;
    return 0;
}

// The period does not depend on warp, but the restart that recompute() asks for matters: warp
// never sleeps, so the due time runs ahead of the clock, and without a new anchor the first normal
// frame would sleep off that whole lead.
int set_warp(int value, int)
{
    key_warp = value;
    sound_apply_warp_mode(value);
    recompute();
    return 0;
}

const resource_declaration vsync_resources[] = {
    resource_int("Speed", 100, &key_speed, set_speed),
    resource_int("RefreshRate", 0, &key_refresh_rate, set_refresh_rate),
    resource_int("WarpMode", 0, &key_warp, set_warp),
    RESOURCE_END,
};

const cmdline_option vsync_options[] = {
    cmdline_set_arg("-speed", "Speed", "<percent>", "Limit emulation speed to specified value"),
    cmdline_set_arg("-refresh", "RefreshRate", "<value>",
                    "Update every <value> frames (`0' for automatic)"),
    cmdline_set("-warp", "WarpMode", 1, "Enable warp mode"),
    cmdline_set("+warp", "WarpMode", 0, "Disable warp mode"),
    CMDLINE_END,
};

void show_speed()
{
    int elapsed = ticks_between(pacer.display_time, pacer.previous_now);
    double seconds = double(elapsed) / pacer.ticks_per_second;
    if (pacer.speed_percent > 0 && pacer.nominal_period > 0) {
        // Takes the adaptation out of the figure, so that a period stretched by 1% to follow the
        // sound still shows as full speed.
        seconds /= double(pacer.adapted_period) / pacer.nominal_period;
    }
    double speed =
        double(main_clock() - pacer.display_clock) * 100.0 / (seconds * pacer.cycles_per_second);
    double fps = (pacer.frames_since_display - pacer.skipped_since_display) / seconds;
    timer->show_speed(speed, fps, key_warp);
    pacer.display_time = pacer.previous_now;
    pacer.display_clock = main_clock();
    pacer.frames_since_display = 0;
    pacer.skipped_since_display = 0;
}

// The host display runs at (about) the machine's rate: pace on its blank.
bool use_vblank_sync(video_canvas *canvas)
{
    if (canvas == nullptr || pacer.speed_percent != 100 || key_warp || !timer->vblank_enabled()) {
        return false;
    }
    // The test above also protects this division: speed_percent is 100 only when recompute() saw a
    // positive refresh rate. A 60 Hz host with a 50 Hz machine gives 1.2, which rounds to 1 but
    // fails the 2% tolerance below.
    float ratio = video_canvas_refresh_rate(canvas) / float(pacer.refresh_rate);
    int n = int(ratio + 0.5f);
    // An unmeasured host rate gives n = 0: no vertical-blank sync then.
    if (n != 1) {
        return false;
    }
    float v = ratio / float(n);
    return v > 0.98f && v <= 1.02f;
}

int decide_skip(int lateness)
{
    const long long p = pacer.adapted_period, s = pacer.speed_percent;
    // Three frame times at 100% speed, whatever the speed set: a period of 20000 at 100 and one of
    // 10000 at 200 both give 60000 ticks.
    const long long limit = (p / 100) * s * 3 + ((p % 100) * s * 3) / 100;
    // Tested first, so that even warp or a hopelessly late host draws one frame after ten skipped
    // ones.
    if (pacer.consecutive_skips >= MAX_SKIPPED_FRAMES) {
        return 0;
    }
    if (key_warp) {
        return 1;
    }
    // A refresh rate of 3 skips two frames and draws the third. Any fixed rate also switches off
    // skipping for lateness below.
    if (pacer.consecutive_skips < key_refresh_rate - 1) {
        return 1;
    }
    if ((pacer.speed_percent > 0 && lateness <= limit) || key_refresh_rate != 0) {
        return 0;
    }
    return 1;
}

void adapt(int now, int lateness, double correction)
{
    if (pacer.window_frames < INT_MAX) {
        pacer.window_frames++;
    }
    if (ticks_between(pacer.window_start, now) < pacer.ticks_per_second) {
        if (correction != 0.0) {
            long long spare = (long long)(correction * pacer.ticks_per_second) - lateness;
            // Keeps the smallest spare time of the window, so one roomy frame cannot hide a tight
            // one.
            if (spare < pacer.window_minimum) {
                pacer.window_minimum = int(std::max<long long>(spare, INT_MIN));
            }
        }
    } else {
        if (pacer.window_minimum != INT_MAX) {
            long long minimum = pacer.window_minimum;
            // A minimum of 4000 after 1000, over 50 frames, gives (2000 + 3000) / 50 = 100 ticks
            // off the period. The cap holds each step to 1% of the period. window_frames is at
            // least 1 here, as it was counted above.
            long long d = (minimum / 2 + (minimum - pacer.previous_minimum)) / pacer.window_frames;
            long long cap = pacer.adapted_period / 100;
            if (std::llabs(d) > cap) {
                d = d < 0 ? -cap : cap;
            }
            pacer.adapted_period -= int(d);
            pacer.previous_minimum = pacer.window_minimum;
            pacer.window_frames = 0;
            pacer.window_minimum = INT_MAX;
        }
        pacer.window_start = now;
    }
}

}  // namespace

int vsync_register_resources() { return resource_register_table(vsync_resources); }

int vsync_register_options() { return cmdline_register_table(vsync_options); }

long vsync_init(void (*machine_hook)(), const CLOCK *main_clock)
{
    pacer.machine_hook = machine_hook;
    pacer.main_clock = main_clock;
    sound_pause_output();
    pacer.restart = 1;
    pacer.resync = 1;
    if (maincpu_clock_guard != nullptr) {
        clock_guard_add_callback(
            maincpu_clock_guard, [](CLOCK amount, void *) { vsync_clock_pullback(amount); },
            nullptr);
    }
    // Must come before recompute(), which needs the tick rate.
    pacer.ticks_per_second = timer->init();
    recompute();
    return pacer.ticks_per_second;
}

void vsync_set_timing(double refresh_rate, int cycles_per_second)
{
    pacer.refresh_rate = refresh_rate;
    pacer.cycles_per_second = cycles_per_second;
    recompute();
}

void vsync_restart_speed_measure()
{
    sound_pause_output();
    pacer.restart = 1;
    pacer.resync = 1;
}

void vsync_resync() { pacer.resync = 1; }

int vsync_sound_enabled() { return 0; }

// Moves the display's start with the clock, so that the cycle difference in show_speed() stays
// right.
void vsync_clock_pullback(CLOCK amount) { pacer.display_clock -= amount; }

void vsync_shutdown()
{
    pacer = pacer_state();
    key_speed = 100;
    key_refresh_rate = 0;
    key_warp = 0;
}

// Keeps the pointer, so the table must outlive its use. The tick rate is read only in vsync_init;
// set the timer before that.
void vsync_set_host_timer(const vsync_host_timer *t) { timer = t != nullptr ? t : &platform_timer; }

int vsync_do_frame(video_canvas *canvas, int skipped)
{
    host_check_signals();
    timer->poll_events();
    if (pacer.machine_hook != nullptr) {
        pacer.machine_hook();
    }

    pacer.frames_since_display++;
    if (!pacer.restart && pacer.ticks_per_second > 0 &&
        ticks_between(pacer.display_time, pacer.previous_now) >= 2 * pacer.ticks_per_second) {
        show_speed();
    }
    if (skipped) {
        pacer.skipped_since_display++;
    }

    // Flushed before the clock is read, so time spent here counts towards the lateness.
    double correction = sound_flush_buffer(key_warp ? 0 : key_speed);

    int now = timer->now();
    if (pacer.restart) {
        pacer.display_time = now;
        pacer.next_frame_time = now;
        pacer.display_clock = main_clock();
        pacer.frames_since_display = 0;
        pacer.skipped_since_display = 0;
        pacer.consecutive_skips = 0;
        pacer.restart = 0;
    }
    if (pacer.resync) {
        pacer.window_start = now;
        pacer.window_frames = 0;
        pacer.window_minimum = INT_MAX;
        pacer.previous_minimum = 0;
        pacer.adapted_period = pacer.nominal_period;
        pacer.resync = 0;
    }
    pacer.previous_now = now;

    // Negative when the frame is early: due at 1000 and now 400 gives -600, a sleep of 600 ticks.
    int lateness = ticks_between(pacer.next_frame_time, now);

    int skip;
    if (use_vblank_sync(canvas)) {
        timer->wait_vblank(canvas, video_canvas_refresh_rate(canvas), 1);
        skip = 0;
    } else {
        if (!key_warp && pacer.speed_percent > 0 && lateness < 0) {
            timer->sleep(-lateness);
        }
        timer->mark_vblank();
        skip = decide_skip(lateness);
    }
    pacer.consecutive_skips = skip ? pacer.consecutive_skips + 1 : 0;

    // A second or more behind, the backlog is given up instead of being chased. At speed 0 the
    // period is 0 and the due time stands still, so this is reached regularly and must not warn.
    if (pacer.ticks_per_second > 0 &&
        ticks_between(pacer.next_frame_time, now) >= pacer.ticks_per_second) {
        if (!key_warp && key_speed != 0) {
            log_print_warning(LOG_DEFAULT, "Your machine is too slow for current settings!");
        }
        pacer.resync = 1;
        pacer.next_frame_time = now;
    }

    adapt(now, lateness, correction);

    // Counts from the due time, not from now, so small delays are made up: due at 1000 with a
    // period of 200, the next frame is due at 1200 even if this one came at 1050. The unsigned sum
    // may wrap.
    pacer.next_frame_time = int(uint32_t(pacer.next_frame_time) + uint32_t(pacer.adapted_period));
    timer->frame_done();
    return skip;
}
