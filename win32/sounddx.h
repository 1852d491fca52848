// The DirectSound sound device "dx", the default device of the Windows program.
#pragma once

#include <cstdint>

struct sound_device;

// Adds "dx" to the sound core's device list; called before the other
// devices are added, so that it is the first (the default).
void sound_init_dx_device();
// The text shown for a DirectSound result code.
const char *sound_dx_error_text(uint32_t result);
// The device record itself, for tests that drive it directly.
sound_device *sound_dx_device();
