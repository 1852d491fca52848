// The waveOut sound device "wmm".
#pragma once

struct sound_device;

// Adds "wmm" to the sound core's device list.
void sound_init_wmm_device();
// The device record itself, for tests that drive it directly.
sound_device *sound_wmm_device();
