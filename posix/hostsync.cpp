// The native host timer: the monotonic clock in nanoseconds, scaled down so
// that its frequency fits in 29 bits. The console has no display to sync to.
#include "services/platform.h"

#include <cstdint>
#include <ctime>

#include "c64/keybuf.h"
#include "core/resources.h"

namespace {

constexpr int64_t CLOCK_FREQUENCY = 1000000000;

int shift = 0;
bool shift_ready = false;
int scaled_frequency = 0;

int64_t read_clock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * CLOCK_FREQUENCY + ts.tv_nsec;
}

}  // namespace

int hostsync_init()
{
    if (!shift_ready) {
        int64_t f = CLOCK_FREQUENCY;
        shift = 0;
        while ((f >> 29) != 0) {
            f >>= 1;
            shift++;
        }
        shift_ready = true;
    }
    return hostsync_frequency();
}

int hostsync_frequency()
{
    if (scaled_frequency == 0) {
        scaled_frequency = int(CLOCK_FREQUENCY >> shift);
    }
    return scaled_frequency;
}

int hostsync_now() { return int(uint32_t(uint64_t(read_clock() >> shift))); }

void hostsync_sleep(int ticks)
{
    if (ticks <= hostsync_frequency() / 1000) {
        return;
    }
    int start = hostsync_now();
    const timespec one_ms = {0, 1000000};
    while (int(uint32_t(hostsync_now()) - uint32_t(start)) < ticks) {
        nanosleep(&one_ms, nullptr);
    }
}

void hostsync_mark_vblank() {}
void hostsync_wait_vblank(video_canvas *, float, int) {}
int hostsync_vblank_enabled() { return 0; }
void hostsync_show_speed(double, double, int) {}
// Once a frame, as in the Windows program: the keyboard buffer takes the
// next part of the "-keybuf" text when the KERNAL has emptied it.
void hostsync_poll_events() { keybuf_flush(); }
void hostsync_frame_done() {}
