/*
 * Computes the frame timer's counter scaling and its early-frame test, keeping no state.
 */
#include "services/hostclock.h"

int hostclock_shift(uint64_t frequency)
{
    int shift = 0;
    // 2^30 takes two shifts, ending at 2^28.
    while ((frequency >> 29) != 0) {
        frequency >>= 1;
        shift++;
    }
    return shift;
}

bool hostclock_frame_is_early(const hostclock_vblank &v, int now, int period)
{
    const uint32_t late =
        uint32_t(now) - uint32_t(v.mark) + uint32_t(v.frames_since_mark) * uint32_t(period);
    return late <= uint32_t((7 * period) / 8);
}
