// The "ffmpegaudio" sound device: hands the rendered samples to the running
// media recording (video/gfxoutput/ffmpegdrv.h). The media driver selects it
// as the recording device when a recording starts.
#pragma once

struct sound_device;

extern sound_device sound_ffmpegaudio_device;

void ffmpegaudio_register();
