// The host's sound devices: DirectSound first, so it is the default, then
// waveOut.
#include "services/platform.h"
#include "win32/sounddx.h"
#include "win32/soundwmm.h"

void hostsound_init_devices()
{
    sound_init_dx_device();
    sound_init_wmm_device();
}
