// The sound core: renders the SID register traffic into a sample buffer up to
// the main clock and hands whole fragments to a host output device once per
// frame, keeping emulation and the device's clock together.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/types.h"
#include "services/pacer.h"

struct sid_engine_state;

// One output device. Any operation may be absent (NULL). A device with
// free_space is a real-time device: the core paces itself on its buffer.
struct sound_device {
    const char *name = nullptr;  // matched without regard to case
    // The device may change the rate, fragment size and count and channels.
    int (*open)(const char *arg, int *speed, int *fragment_size, int *fragment_count,
                int *channels) = nullptr;
    // count = frames x channels, interleaved.
    int (*write)(int16_t *samples, int count) = nullptr;
    // cycles: main-clock cycles since the previous store.
    int (*trace_store)(uint16_t address, uint8_t value, CLOCK cycles, int chip) = nullptr;
    int (*flush)(const char *state) = nullptr;
    int (*free_space)() = nullptr;
    void (*close)() = nullptr;
    int (*suspend)() = nullptr;
    // 0 when output runs again.
    int (*resume)() = nullptr;
    // Pausing fades out to silence and resuming fades back in.
    int fade = 0;
};

constexpr int SOUND_DEVICE_SLOTS = 32;
constexpr int SOUND_BUFFER_FRAMES = 0x8000;

void sound_setup(unsigned int cycles_per_second, unsigned int cycles_per_frame);
void sound_set_clock_parameters(unsigned int cycles_per_second, unsigned int cycles_per_frame);
// 0, or -1 when all slots are taken.
int sound_add_device(sound_device *device);
// Closes the devices and forgets the device list (shutdown).
void sound_close();

int sound_register_resources();
void sound_release_resources();
int sound_register_options();

// 0, or 1 when sound is off, suspended or failed.
int sound_render_to_clock();
int sound_sync_before_snapshot();
void sound_sync_after_snapshot();

// The SID I/O hooks of the sound engines.
int sound_read(uint16_t address, int chip);
void sound_store(uint16_t address, uint8_t value, int chip);

int sound_samples_pending();
sid_engine_state *sound_get_chip_state(int chip);
void sound_reset_chips();

// Also sound_flush_buffer, sound_pause_output, sound_apply_relative_speed
// and sound_apply_warp_mode, which the frame pacer calls (services/pacer.h).
void sound_resume_output();

int sound_open_devices();
void sound_close_devices();
int sound_configure_engines();
void sound_write_fade(int frames, int mode);

void sound_rebase_clock(CLOCK amount, void *data);

// Requests set by the SID keys: the next flush closes the devices (reopen)
// or reconfigures the engines (reconfigure).
void sound_request_reopen();
void sound_request_reconfigure();

// The host's seconds clock; tests put a fake in its place. NULL restores it.
using sound_time_source = time_t (*)(time_t *);
void sound_set_time_source(sound_time_source source);
