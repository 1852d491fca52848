/*
 * Collects rendered samples in a buffer owned by the media driver and has it encoded each time it
 * fills up. Open obtains the buffer, write fills it, and close forgets it and ends the recording.
 */
#include "sound/ffmpegaudio.h"

#include <algorithm>
#include <cstring>

#include "sound/sound.h"
#include "video/gfxoutput/ffmpegdrv.h"
#include "video/gfxoutput/screenshot.h"

namespace {

// The recording's buffer, or none while no recording set the audio up.
ffmpegdrv_audio_input *input = nullptr;

int ffmpegaudio_open(const char *, int *speed, int *, int *, int *channels)
{
    input = nullptr;
    ffmpegdrv_init_audio(*speed, *channels, &input);
    return 0;
}

int ffmpegaudio_write(int16_t *samples, int count)
{
    // Without a usable buffer the samples are dropped and 0 is still returned. The loop needs the
    // encoder to lower filled again, since a full buffer makes n 0 and count would stop falling.
    while (count > 0 && input != nullptr && input->capacity > 0) {
        const int n = std::min(count, input->capacity - input->filled);
        std::memcpy(input->samples + input->filled, samples, sizeof(int16_t) * n);
        input->filled += n;
        samples += n;
        count -= n;
        if (input->filled == input->capacity) {
            ffmpegdrv_encode_audio(input);
        }
    }
    return 0;
}

void ffmpegaudio_close()
{
    input = nullptr;
    screenshot_end_recording();
}

}  // namespace

sound_device sound_ffmpegaudio_device = {
    .name = "ffmpegaudio",
    .open = ffmpegaudio_open,
    .write = ffmpegaudio_write,
    .close = ffmpegaudio_close,
};

void ffmpegaudio_register() { sound_add_device(&sound_ffmpegaudio_device); }
