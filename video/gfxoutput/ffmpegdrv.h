// The "FFMPEG" media drivers: the emulated picture and sound recorded into
// an AVI, MPEG, MP3 or WAV file through the codec libraries loaded at run
// time. Without the libraries no driver is registered. The sound reaches the
// recording through the "ffmpegaudio" sound device (sound/ffmpegaudio.h).
#pragma once

#include <cstdint>

struct screenshot_record;

// The samples gathered for the audio encoder: capacity 0 while no audio
// codec is open, so that samples are dropped.
struct ffmpegdrv_audio_input {
    int16_t *samples;
    int capacity;  // in samples, all channels together
    int filled;
};

// Loads the codec libraries and registers the four drivers; nothing when
// the libraries are missing.
void ffmpegdrv_init();
void ffmpegdrv_shutdown();
int ffmpegdrv_register_resources();
int ffmpegdrv_register_options();

int ffmpegdrv_save(screenshot_record *record, const char *file_name);
int ffmpegdrv_record(screenshot_record *record);
int ffmpegdrv_close(screenshot_record *record);

// From the sound device's open: sets the audio stream up and points *input
// at the buffer the device fills (left alone when no recording is starting).
void ffmpegdrv_init_audio(int sample_rate, int channels, ffmpegdrv_audio_input **input);
// Encodes and writes the full buffer, then empties it.
void ffmpegdrv_encode_audio(ffmpegdrv_audio_input *input);

// Copies the screen centred into a 24-bit RGB picture of the padded size,
// through the record's palette; the rest of the picture is left as it is.
void ffmpegdrv_copy_screen(const screenshot_record *record, uint8_t *rgb, int line_size,
                           int padded_width, int padded_height);
// Whether a video frame waits for the sound: only with an audio stream,
// while its time stamp is behind the video's.
bool ffmpegdrv_video_ahead(bool audio_stream, double audio_seconds, double video_seconds);
// Video frames handed to the encoder by the running recording.
int ffmpegdrv_video_frames();
