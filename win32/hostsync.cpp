// The frame timer of the Windows program: the performance counter scaled
// down so that its frequency fits in 29 bits, 1 ms sleeps, and the rule that
// holds an early frame back to the display's vertical blank.
#include "services/platform.h"

#include <windows.h>

#include <cstdint>

#include "c64/keybuf.h"
#include "core/resources.h"
#include "services/hostclock.h"
#include "win32/canvas.h"
#include "win32/hostkbd.h"
#include "win32/statusbar.h"
#include "win32/ui.h"

namespace {

int shift = 0;
bool shift_ready = false;
// Cached by the first successful hostsync_frequency call and then never recomputed. hostsync_init
// must therefore run before it, or the frequency would be kept unshifted while read_counter shifts
// its values.
int scaled_frequency = 0;
int vblank_mark = 0;
int frames_since_mark = 0;

// Only the low 32 bits of the shifted counter are kept, so values wrap and only differences
// between two readings mean anything. With a frequency below 2^29 a signed difference holds for at
// least four seconds.
bool read_counter(int *value)
{
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c)) {
        ui_error_box("Can't get performance counter");
        *value = 0;
        return false;
    }
    *value = int(uint32_t(uint64_t(c.QuadPart >> shift)));
    return true;
}

bool wait_for_vertical_blank(video_canvas *canvas) { return hostcanvas_wait_vblank(canvas); }

}  // namespace

int hostsync_init()
{
    if (!shift_ready) {
        LARGE_INTEGER f;
        if (!QueryPerformanceFrequency(&f)) {
            ui_error_box("Can't get frequency of performance counter");
        } else {
            uint64_t frequency = uint64_t(f.QuadPart);
            shift = 0;
            // A frequency of 10,000,000 needs no shift. 3,000,000,000 is halved three times to
            // 375,000,000, the first value below 2^29, which gives a shift of 3.
            while ((frequency >> 29) != 0) {
                frequency >>= 1;
                shift++;
            }
            shift_ready = true;
        }
    }
    return hostsync_frequency();
}

int hostsync_frequency()
{
    if (scaled_frequency != 0) {
        return scaled_frequency;
    }
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f)) {
        ui_error_box("Can't get frequency of performance counter");
        return -1;
    }
    scaled_frequency = int(f.QuadPart >> shift);
    return scaled_frequency;
}

int hostsync_now()
{
    int now;
    read_counter(&now);
    return now;
}

void hostsync_sleep(int ticks)
{
    // A wait of up to one millisecond is dropped, since Sleep(1) could not keep it that short.
    if (ticks <= hostsync_frequency() / 1000) {
        return;
    }
    int start;
    read_counter(&start);
    for (;;) {
        Sleep(1);
        int now;
        read_counter(&now);
        // The unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 it gives 32
        // ticks.
        if (int(uint32_t(now) - uint32_t(start)) >= ticks) {
            return;
        }
    }
}

void hostsync_mark_vblank()
{
    read_counter(&vblank_mark);
    frames_since_mark = 0;
}

void hostsync_wait_vblank(video_canvas *canvas, float refresh_rate, int frames)
{
    // Written as a negation so that a NaN rate is turned away along with zero and negative ones.
    if (!(refresh_rate > 0.0f)) {
        return;
    }
    // Ticks that the given number of frames lasts: at 10,000,000 ticks per second, one frame at 50
    // Hz is 200,000.
    const int period = int(double(hostsync_frequency()) * frames / refresh_rate);
    hostclock_vblank state{vblank_mark, frames_since_mark};
    hostclock_vblank_frame(
        state, period, [canvas] { return wait_for_vertical_blank(canvas); },
        [] {
            int now;
            read_counter(&now);
            return now;
        });
    vblank_mark = state.mark;
    frames_since_mark = state.frames_since_mark;
}

int hostsync_vblank_enabled()
{
    int value = 0;
    return resource_get_value("VBLANKSync", &value) == 0 ? value : 0;
}

void hostsync_show_speed(double speed, double frames_per_second, int warp)
{
    ui_show_speed(float(speed), float(frames_per_second), warp);
}

void hostsync_poll_events()
{
    ui_dispatch_pending();
    hostmouse_update();
    keybuf_flush();
    hostjoy_update();
}

void hostsync_frame_done() {}
