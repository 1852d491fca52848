// Output devices that need no sound hardware: a RIFF WAVE file ("wav"), a
// raw sample file ("fs"), a text trace of SID stores ("dump"), and two that
// discard the samples ("speed", "dummy"). None is a real-time device.
#pragma once

struct sound_device;

extern sound_device sound_wav_device;
extern sound_device sound_fs_device;
extern sound_device sound_dump_device;
extern sound_device sound_speed_device;
extern sound_device sound_dummy_device;

// Each registers its device with the sound core.
void sound_init_dummy_device();
void sound_init_fs_device();
void sound_init_speed_device();
void sound_init_dump_device();
void sound_init_wav_device();
