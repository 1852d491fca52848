// Arithmetic of the host frame timer: the counter scaling that keeps every
// tick count of the frame pacer within 32 bits, and the vertical-blank rule
// that holds an early frame back to the display's next vertical blank.
#pragma once

#include <cstdint>

// Right shifts that bring the counter frequency below 2^29.
int hostclock_shift(uint64_t frequency);

// State of the vertical-blank rule: the time of the last synchronised frame
// and the frames counted since.
struct hostclock_vblank {
    int mark;
    int frames_since_mark;
};

// A frame arriving at now is early when it is at most 7/8 of a display
// period after the expected vertical blank; a negative lateness counts as
// very late.
bool hostclock_frame_is_early(const hostclock_vblank &v, int now, int period);

// The rule for one frame: wait (a call that blocks until the next vertical
// blank, false when it cannot) while the frame is early; read_time gives the
// current time. After a frame that did not wait, the next 16 frames pass
// without waiting and the last of them sets a new mark.
template <typename Wait, typename ReadTime>
void hostclock_vblank_frame(hostclock_vblank &v, int period, Wait wait, ReadTime read_time)
{
    int now = read_time();
    bool waited = false;
    while (hostclock_frame_is_early(v, now, period) && wait()) {
        waited = true;
        now = read_time();
    }
    if (waited) {
        v.mark = now;
        v.frames_since_mark = 0;
    } else if (v.frames_since_mark <= 15) {
        v.frames_since_mark++;
    } else {
        v.mark = now;
        v.frames_since_mark = 0;
    }
}
