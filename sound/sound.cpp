/*
 * Turns elapsed CPU cycles into samples and feeds them to a playback device and, if one is set, a
 * recording device. Chip reads and stores first call sound_render_to_clock, which opens the
 * devices on demand and appends samples to sample_buffer up to the present cycle;
 * sound_flush_buffer later hands whole fragments to the devices and tunes the rendering rate to
 * how full the device is. Setters mostly just raise a reopen or reconfigure request in the shared
 * state, which the next flush carries out. sound_setup has to run first, because it fills the
 * table in which devices are looked up.
 */
#include "sound/sound.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/util.h"
#include "core/vsync.h"
#include "services/platform.h"
#include "sound/ffmpegaudio.h"
#include "sound/filedevices.h"
#include "sound/sid/sid.h"

namespace {

// Settings come first, then timing, then the buffer and device state. Lengths here are in frames,
// one sample per channel, while the devices' write hook counts single int16_t values.
struct sound_state {
    int playback_enabled = 0;
    int sample_rate = 22050;
    int buffer_size_ms = 350;
    int suspend_time = 0;
    int speed_adjustment = 0;
    int oversample = 0;
    char *device_name = nullptr;
    char *device_arg = nullptr;
    char *record_device_name = nullptr;
    char *record_device_arg = nullptr;

    int last_drain_time = 0;
    unsigned int cycles_per_second = 0;
    unsigned int cycles_per_frame = 0;
    double frames_per_second = 0.0;
    int relative_speed = 100;
    int warp = 0;
    int channels = 1;
    sid_engine_state *chip_state[2] = {};

    // CPU cycles per rendered sample, after oversampling and speed correction. The base value
    // below leaves out the speed correction, so each flush can derive this one afresh.
    double cycles_per_sample = 0.0;
    double base_cycles_per_sample = 0.0;
    double speed_factor = 1.0;
    // Clock position up to which a sample-based engine has rendered. It is fractional so that the
    // part of a sample left over carries into the next call; cycle-based engines go by
    // sample_clock instead.
    double fractional_clock = 0.0;
    CLOCK last_trace_clock = 0;
    CLOCK sample_clock = 0;

    // Frames waiting in sample_buffer. With oversampling these are raw engine frames until the
    // flush averages them.
    int fill = 0;
    sound_device *playback = nullptr;
    sound_device *recording = nullptr;
    int fragment_size = 0;
    int fragment_count = 0;
    int buffer_frames = 0;
    int previous_used = 0;
    // Nonzero after a flush had to refill a drained device; tells the next one that the jump in
    // fill level was its own doing.
    int drained_size = 0;
    int suspended = 0;
    // Last frame written to the device, the level from which held samples and fades start.
    int16_t last_sample[2] = {};
    int oversample_factor = 1;
    int oversample_shift = 0;

    sound_device *devices[SOUND_DEVICE_SLOTS] = {};
    // Host time in seconds at which a suspension began; 0 means there is none.
    int suspension_start = 0;
    int device_open = 0;
    int cycle_based = 0;
    int reopen_request = 0;
    int reconfigure_request = 0;
};

sound_state snd;
// Kept apart from the state so that a reset of the state keeps it valid.
int16_t sample_buffer[SOUND_BUFFER_FRAMES * 2];
log_channel sound_log = LOG_DEFAULT;
// Replaceable through sound_set_time_source, so suspension timing need not depend on the real
// clock.
sound_time_source host_time = time;

int current_time() { return static_cast<int>(host_time(nullptr)); }

// Setting the suspend time to 0 ends a running suspension at once, whatever the start time says.
bool suspension_running() { return snd.suspend_time > 0 && snd.suspension_start != 0; }

// Closes everything before reporting, so on return snd.playback and both chip states are null. A
// caller that goes on afterwards must check snd.playback again. Playback stays off until the
// setting is turned on again, unlike suspend_sound, which recovers by itself.
void sound_error(const char *text)
{
    sound_close_devices();
    if (main_is_console_mode() || main_is_player_mode()) {
        log_print_message(sound_log, "%s", text);
    } else {
        ui_error_box("Sound: %s", text);
    }
    snd.playback_enabled = 0;
    if (!main_is_console_mode()) {
        ui_settings_changed();
    }
}

// Leaves the devices open for the moment: the reopen request makes the next flush close them, and
// the start time keeps sound_render_to_clock from opening them again until the wait is over.
void suspend_sound(const char *reason)
{
    snd.suspension_start = current_time();
    log_print_warning(sound_log, "suspend, disabling sound for %d secs (%s)", snd.suspend_time,
                      reason);
    snd.reopen_request = 1;
}

// A null or empty name picks the first registered device, so the order of registration decides the
// default. The table fills from the front without gaps, hence the stop at the first null.
sound_device *find_device(const char *name)
{
    for (sound_device *device : snd.devices) {
        if (device == nullptr) {
            break;
        }
        if (name == nullptr || *name == '\0' || strcasecmp(device->name, name) == 0) {
            return device;
        }
    }
    return nullptr;
}

bool is_set(const char *s) { return s != nullptr && *s != '\0'; }

// Writes `frames` frames holding the last sample of each channel.
int write_held_samples(int frames)
{
    // Repeating the last level instead of writing zeros avoids a jump in the waveform. The
    // playback device must have a write hook; callers check that.
    std::vector<int16_t> fill(size_t(frames) * snd.channels);
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < snd.channels; c++) {
            fill[size_t(i) * snd.channels + c] = snd.last_sample[c];
        }
    }
    return snd.playback->write(fill.data(), frames * snd.channels);
}

void reset_recording_name() { resource_set_value("SoundRecordDeviceName", ""); }

// A failure here leaves playback running and snd.recording null. The empty name has to be caught
// first, since find_device would answer it with the default device.
void open_recording_device(int rate, int fragment_size, int fragment_count, int channels)
{
    if (!is_set(snd.record_device_name)) {
        return;
    }
    sound_device *device = find_device(snd.record_device_name);
    if (device == nullptr) {
        ui_error_box("Recording device %s doesn't exist!", snd.record_device_name);
        return;
    }
    if (device == snd.playback) {
        ui_error_box("Recording device must be different from playback device");
        reset_recording_name();
        return;
    }
    // A free_space hook marks a device that plays in real time; file writers have none.
    if (device->free_space != nullptr) {
        ui_error_box("Warning! Recording device %s seems to be a realtime device!", device->name);
    }
    if (device->open == nullptr) {
        return;
    }
    // The device gets copies it may change. Both devices are later given the very same blocks, so
    // any parameter that comes back different rules the recording out.
    int r = rate, size = fragment_size, count = fragment_count, ch = channels;
    if (device->open(snd.record_device_arg, &r, &size, &count, &ch) != 0) {
        ui_error_box("Initialization failed for device `%s'.", device->name);
        reset_recording_name();
        return;
    }
    if (r != rate || size != fragment_size || count != fragment_count || ch != channels) {
        ui_error_box("The recording device doesn't support current sound parameters");
        if (device->close != nullptr) {
            device->close();
        }
        reset_recording_name();
        return;
    }
    snd.recording = device;
    log_print_message(sound_log, "Opened recording device device `%s'", device->name);
}

// Moves the frames from `from` on to the buffer's start.
void shift_buffer_down(int from, int frames)
{
    // Source and target can overlap, which memmove allows and memcpy does not.
    memmove(sample_buffer, sample_buffer + size_t(from) * snd.channels,
            size_t(frames) * snd.channels * sizeof(int16_t));
}

int set_playback_enabled(int value, int)
{
    if (value) {
        vsync_sound_enabled();
    }
    snd.playback_enabled = value;
    sid_enable_sound_hooks(value);
    return 0;
}

// param selects the target: 0 for the sample rate, 1 for the buffer size. Values are stored
// unchecked; sound_open_devices replaces those out of range when it uses them.
int set_reopening_int(int value, int param)
{
    int *targets[] = {&snd.sample_rate, &snd.buffer_size_ms};
    *targets[param] = value;
    snd.reopen_request = 1;
    return 0;
}

int set_suspend_time(int value, int)
{
    // Negative values become 0, which turns suspension off, so that errors such as running too
    // slow stop the sound instead of pausing it.
    snd.suspend_time = value < 0 ? 0 : value;
    snd.reopen_request = 1;
    return 0;
}

int set_speed_adjustment(int value, int)
{
    snd.speed_adjustment = value;
    return 0;
}

int set_oversample(int value, int)
{
    // The cast turns negative values into large ones, so a single comparison rejects both ends.
    // The setting is a shift count: 3 means 8 engine samples per output sample.
    if (static_cast<unsigned int>(value) > 3) {
        log_print_warning(sound_log, "Invalid oversampling factor %d.  Forcing 3.", value);
        value = 3;
    }
    snd.oversample = value;
    snd.reopen_request = 1;
    return 0;
}

int set_reopening_string(const char *value, int param)
{
    // The order must match the last argument of the string entries in sound_resources.
    char **targets[] = {&snd.device_name, &snd.device_arg, &snd.record_device_name,
                        &snd.record_device_arg};
    str_assign_copy(targets[param], value);
    snd.reopen_request = 1;
    return 0;
}

const resource_declaration sound_resources[] = {
    resource_int("Sound", 1, &snd.playback_enabled, set_playback_enabled),
    resource_int("SoundSampleRate", 22050, &snd.sample_rate, set_reopening_int, 0),
    resource_string("SoundDeviceName", "", &snd.device_name, set_reopening_string, 0),
    resource_string("SoundDeviceArg", "", &snd.device_arg, set_reopening_string, 1),
    resource_string("SoundRecordDeviceName", "", &snd.record_device_name, set_reopening_string, 2),
    resource_string("SoundRecordDeviceArg", "", &snd.record_device_arg, set_reopening_string, 3),
    resource_int("SoundBufferSize", 350, &snd.buffer_size_ms, set_reopening_int, 1),
    resource_int("SoundSuspendTime", 0, &snd.suspend_time, set_suspend_time),
    resource_int("SoundSpeedAdjustment", 0, &snd.speed_adjustment, set_speed_adjustment),
    resource_int("SoundOversample", 0, &snd.oversample, set_oversample),
    RESOURCE_END,
};

const cmdline_option sound_options[] = {
    cmdline_set("-sound", "Sound", 1, "Enable sound playback"),
    cmdline_set("+sound", "Sound", 0, "Disable sound playback"),
    cmdline_set_arg("-soundrate", "SoundSampleRate", "<value>",
                    "Set sound sample rate to <value> Hz"),
    cmdline_set_arg("-soundbufsize", "SoundBufferSize", "<value>",
                    "Set sound buffer size to <value> msec"),
    cmdline_set_arg("-sounddev", "SoundDeviceName", "<name>", "Specify sound driver"),
    cmdline_set_arg("-soundarg", "SoundDeviceArg", "<args>",
                    "Specify initialization parameters for sound driver"),
    cmdline_set_arg("-soundrecdev", "SoundRecordDeviceName", "<name>",
                    "Specify recording sound driver"),
    cmdline_set_arg("-soundrecarg", "SoundRecordDeviceArg", "<args>",
                    "Specify initialization parameters for recording sound driver"),
    cmdline_set_arg("-soundsync", "SoundSpeedAdjustment", "<sync>",
                    "Set sound speed adjustment (0: flexible, 1: adjusting, 2: exact)"),
    CMDLINE_END,
};

}  // namespace

// The table is cleared before the devices register. Host devices come first, which gives them
// precedence when no device name is set.
void sound_setup(unsigned int cycles_per_second, unsigned int cycles_per_frame)
{
    sound_log = log_open_channel("Sound");
    snd.cycles_per_second = cycles_per_second;
    snd.cycles_per_frame = cycles_per_frame;
    // With no frame length known the rate becomes 0.0, and sound_open_devices then sizes a
    // fragment for a whole second instead of one video frame.
    snd.frames_per_second =
        cycles_per_frame != 0 ? double(cycles_per_second) / cycles_per_frame : 0.0;
    snd.reopen_request = 0;
    snd.reconfigure_request = 0;
    if (maincpu_clock_guard != nullptr) {
        clock_guard_add_callback(maincpu_clock_guard, sound_rebase_clock, nullptr);
    }
    std::fill(std::begin(snd.devices), std::end(snd.devices), nullptr);
    hostsound_init_devices();
    sound_init_dummy_device();
    sound_init_fs_device();
    sound_init_speed_device();
    sound_init_dump_device();
    sound_init_wav_device();
    ffmpegaudio_register();
}

void sound_set_clock_parameters(unsigned int cycles_per_second, unsigned int cycles_per_frame)
{
    snd.cycles_per_second = cycles_per_second;
    snd.cycles_per_frame = cycles_per_frame;
    snd.frames_per_second =
        cycles_per_frame != 0 ? double(cycles_per_second) / cycles_per_frame : 0.0;
    // Engines are set up anew at the next flush, but the devices stay open: the fragment size
    // follows the new frame rate at the next open.
    snd.reconfigure_request = 1;
}

// Keeps the pointer, so the device must live until sound_close clears the table. Returns -1 when
// all slots are taken.
int sound_add_device(sound_device *device)
{
    for (sound_device *&slot : snd.devices) {
        if (slot == nullptr) {
            slot = device;
            return 0;
        }
    }
    return -1;
}

// Empties the device table too, so sound_setup must run again before sound can be opened. Zeroing
// cycles_per_sample makes sound_samples_pending answer 0.
void sound_close()
{
    sound_close_devices();
    std::fill(std::begin(snd.devices), std::end(snd.devices), nullptr);
    snd.suspension_start = 0;
    snd.relative_speed = 100;
    snd.warp = 0;
    snd.fill = 0;
    snd.cycles_per_sample = 0.0;
}

int sound_register_resources() { return resource_register_table(sound_resources); }

void sound_release_resources()
{
    for (char **s :
         {&snd.device_name, &snd.device_arg, &snd.record_device_name, &snd.record_device_arg}) {
        mem_free(*s);
        *s = nullptr;
    }
}

int sound_register_options() { return cmdline_register_table(sound_options); }

void sound_request_reopen() { snd.reopen_request = 1; }
void sound_request_reconfigure() { snd.reconfigure_request = 1; }

void sound_set_time_source(sound_time_source source) { host_time = source ? source : time; }

// Returns 0 once device and engines are ready, 1 on failure or during a suspension. Errors are
// reported here, so callers just pass the result on.
int sound_open_devices()
{
    if (suspension_running()) {
        return 1;
    }
    vsync_restart_speed_measure();
    int channels = sid_chip_count() == 2 ? 2 : 1;

    double seconds = snd.buffer_size_ms >= 100 && snd.buffer_size_ms <= 1000
                         ? snd.buffer_size_ms / 1000.0
                         : 0.35;
    int rate = snd.sample_rate >= 8000 && snd.sample_rate <= 50000 ? snd.sample_rate : 22050;

    // A fragment is the smallest power of two that holds one video frame of sound. At 22050 Hz and
    // 50 frames per second that is 441 samples, so 512.
    int per_frame = snd.frames_per_second >= 1.0 ? rate / int(snd.frames_per_second) : rate;
    int fragment_size = 2;
    while (fragment_size < per_frame) {
        fragment_size <<= 1;
    }
    // Rounds up to whole fragments: 0.35 s at 22050 Hz is 7717.5 frames, which takes 16 fragments
    // of 512. At least three are used however short the buffer.
    int fragment_count = int((seconds * rate + fragment_size - 1) / fragment_size);
    if (fragment_count <= 2) {
        fragment_count = 3;
    }

    sound_device *device = find_device(snd.device_name);
    if (device == nullptr) {
        sound_error(str_format("device '%s' not found or not supported.",
                               snd.device_name ? snd.device_name : "")
                        .c_str());
        return 1;
    }
    // The device may alter rate, fragment size, fragment count and channels; everything below
    // works with what it settled on.
    if (device->open != nullptr) {
        int asked_channels = channels;
        if (device->open(snd.device_arg, &rate, &fragment_size, &fragment_count, &channels) != 0) {
            sound_error(str_format("initialization failed for device `%s'.", device->name).c_str());
            return 1;
        }
        // Falls back to mono. The second chip then gets no engine, and sound_read answers -1 for
        // it.
        if (channels != asked_channels) {
            log_print_warning(sound_log, "sound device lacks stereo capability");
            channels = 1;
        }
    }

    snd.channels = channels;
    snd.suspended = 0;
    snd.last_sample[0] = snd.last_sample[1] = 0;
    snd.fragment_count = fragment_count;
    // Set before the engines open, so that sound_error can close the device if one of them fails.
    snd.playback = device;
    snd.buffer_frames = fragment_size * fragment_count;
    snd.fragment_size = fragment_size;
    snd.fill = 0;

    log_print_message(sound_log,
                      "Opened device `%s', speed %dHz, fragment size %dms, buffer size %dms%s",
                      device->name, rate, int(fragment_size * 1000.0 / rate),
                      int(snd.buffer_frames * 1000.0 / rate), channels == 2 ? ", stereo" : "");
    // The rate the device accepted replaces the configured one, because the engines and the cycle
    // arithmetic are set up from this field.
    snd.sample_rate = rate;

    for (int chip = 0; chip < channels; chip++) {
        snd.chip_state[chip] = sid_open_engine(chip);
        if (snd.chip_state[chip] == nullptr) {
            sound_error("Cannot open SID engine");
            return 1;
        }
    }
    if (sound_configure_engines() != 0) {
        return 1;
    }
    snd.reconfigure_request = 0;

    // Without free_space the device has no pace of its own, so in player mode warp lets the tune
    // run as fast as the machine can render it.
    if (device->free_space == nullptr) {
        if (main_is_player_mode()) {
            resource_set_value("WarpMode", 1);
        }
    } else {
        // Fills the device with silence, as last_sample was just zeroed, except for one fragment.
        // With 8192 frames free and fragments of 512, 7680 are written, which gives the first real
        // samples time to arrive.
        int n = device->free_space() - fragment_size;
        if (n > 0) {
            n -= n % fragment_size;
            if (n > 0 && device->write != nullptr && write_held_samples(n) != 0) {
                // The report closed the devices: nothing is open to go on with.
                sound_error("write to sound device failed.");
                return 1;
            }
        }
    }

    snd.device_open = 1;
    // Cleared before the recording device opens, so a request raised during that step survives
    // until the next flush.
    snd.reopen_request = 0;
    open_recording_device(rate, fragment_size, fragment_count, channels);
    return 0;
}

// Can be called with nothing open. It also drops a pending reopen request, since the next
// sound_render_to_clock opens the devices anyway.
void sound_close_devices()
{
    if (snd.playback != nullptr) {
        log_print_message(sound_log, "Closing device `%s'", snd.playback->name);
        if (snd.playback->close != nullptr) {
            snd.playback->close();
        }
    }
    if (snd.recording != nullptr) {
        log_print_message(sound_log, "Closing recording device `%s'", snd.recording->name);
        if (snd.recording->close != nullptr) {
            snd.recording->close();
        }
    }
    snd.playback = nullptr;
    snd.recording = nullptr;
    for (sid_engine_state *&state : snd.chip_state) {
        if (state != nullptr) {
            sid_engine_close(state);
            state = nullptr;
        }
    }
    snd.previous_used = 0;
    snd.drained_size = 0;
    snd.device_open = 0;
    snd.reopen_request = 0;
    vsync_restart_speed_measure();
}

// Restarts the sample clocks at the current cycle, so callers should have rendered up to it first
// or the cycles in between yield no sound.
int sound_configure_engines()
{
    snd.cycle_based = sid_engine_is_cycle_based();
    int engine_rate;
    if (snd.cycle_based) {
        // No limit ("Speed" 0 or less) plays at the nominal rate.
        int speed = snd.relative_speed <= 0 ? 100 : snd.relative_speed;
        // A cycle-based engine decides itself how many samples the cycles yield, so the speed goes
        // into its rate. At 200 percent and 44100 Hz it is asked for 22050 per emulated second,
        // which still makes 44100 per real second.
        engine_rate = snd.sample_rate * 100 / speed;
        snd.oversample_factor = 1;
        snd.oversample_shift = 0;
    } else {
        // A sample-based engine runs at a multiple of the output rate: setting 2 gives a factor of
        // 4, so 22050 Hz becomes 88200.
        snd.oversample_shift = snd.oversample;
        snd.oversample_factor = 1 << snd.oversample_shift;
        engine_rate = snd.oversample_factor * snd.sample_rate;
    }
    for (sid_engine_state *state : snd.chip_state) {
        if (state != nullptr &&
            !sid_engine_configure(state, engine_rate, int(snd.cycles_per_second))) {
            sound_error("Cannot initialize SID engine");
            return 1;
        }
    }
    // For example, 985248 cycles per second at 22050 Hz make about 44.68 cycles per sample, and
    // 11.17 with fourfold oversampling.
    snd.cycles_per_sample = double(snd.cycles_per_second) / snd.sample_rate;
    if (snd.oversample_factor > 1) {
        snd.cycles_per_sample /= snd.oversample_factor;
        log_print_message(sound_log, "Using %dx oversampling", snd.oversample_factor);
    }
    snd.base_cycles_per_sample = snd.cycles_per_sample;
    snd.last_trace_clock = maincpu_clk;
    snd.sample_clock = maincpu_clk;
    snd.fractional_clock = maincpu_clk;
    snd.speed_factor = 1.0;
    return 0;
}

// Returns 0 when the buffer is up to date, even if no new sample was due. Any other result means
// that sound is off, suspended or has just failed, and the chip states must not be used.
int sound_render_to_clock()
{
    if (!snd.playback_enabled || suspension_running()) {
        return 1;
    }
    if (snd.playback == nullptr) {
        int r = sound_open_devices();
        if (r != 0) {
            return r;
        }
    }
    if (snd.cycle_based) {
        int rendered = 0;
        for (int chip = 0; chip < snd.channels; chip++) {
            // Read afresh for each chip, because the engine counts it down and both chips must
            // cover the same span. Starting at offset `chip` with a stride of the channel count
            // interleaves their samples.
            int cycles = int(maincpu_clk - snd.sample_clock);
            rendered = sid_engine_render(snd.chip_state[chip],
                                         sample_buffer + size_t(snd.fill) * snd.channels + chip,
                                         SOUND_BUFFER_FRAMES - snd.fill, snd.channels, &cycles);
            // Cycles left over mean the buffer filled up before the engine reached the current
            // clock.
            if (cycles != 0) {
                sound_error("Sound buffer overflow (cycle based)");
                return 1;
            }
        }
        snd.sample_clock = maincpu_clk;
        snd.fill += rendered;
        return 0;
    }
    if (snd.cycles_per_sample <= 0.0) {
        return 0;
    }
    // Less than one whole sample leaves the clock alone, so short gaps between register accesses
    // add up until a sample is due.
    double pending = (double(uint64_t(maincpu_clk)) - snd.fractional_clock) / snd.cycles_per_sample;
    if (pending < 1.0) {
        return 0;
    }
    if (snd.fill + pending > SOUND_BUFFER_FRAMES) {
        sound_error("Sound buffer overflow.");
        return 1;
    }
    int n = int(pending);
    for (int chip = 0; chip < snd.channels; chip++) {
        int unused = 0;
        sid_engine_render(snd.chip_state[chip],
                          sample_buffer + size_t(snd.fill) * snd.channels + chip, n, snd.channels,
                          &unused);
    }
    // Advances by whole samples alone. With 44.68 cycles per sample, 100 pending cycles give 2
    // samples and 89.36 cycles; the remaining 10.64 count towards the next call, which prevents
    // drift.
    snd.fractional_clock += snd.cycles_per_sample * n;
    snd.sample_clock = maincpu_clk;
    snd.fill += n;
    return 0;
}

int sound_sync_before_snapshot() { return sound_render_to_clock(); }

void sound_sync_after_snapshot() { snd.sample_clock = maincpu_clk; }

// Rendering first brings the engine to the moment of the read, so values that change over time are
// current. -1 means no engine could answer and cannot be mistaken for a register value, which is 0
// to 255.
int sound_read(uint16_t address, int chip)
{
    if (sound_render_to_clock() != 0 || chip >= snd.channels) {
        return -1;
    }
    return sid_engine_read(snd.chip_state[chip], address);
}

void sound_store(uint16_t address, uint8_t value, int chip)
{
    // Samples due before this store must be rendered with the old register contents, or the change
    // would be heard too early.
    if (sound_render_to_clock() != 0 || chip >= snd.channels) {
        return;
    }
    sid_engine_store(snd.chip_state[chip], address, value);
    // A device with this hook receives the register writes themselves, each with the number of
    // cycles since the previous one.
    if (snd.playback != nullptr && snd.playback->trace_store != nullptr) {
        if (snd.playback->trace_store(address, value, maincpu_clk - snd.last_trace_clock, chip) !=
            0) {
            sound_error("store to sounddevice failed.");
        }
        snd.last_trace_clock = maincpu_clk;
    }
}

int sound_samples_pending()
{
    // Zero until the engines have been configured; the test avoids a division by zero.
    if (snd.cycles_per_sample == 0.0) {
        return 0;
    }
    return int((double(maincpu_clk) - snd.fractional_clock) / snd.cycles_per_sample);
}

sid_engine_state *sound_get_chip_state(int chip)
{
    return chip >= 0 && chip < 2 ? snd.chip_state[chip] : nullptr;
}

// Discards buffered samples and moves the clocks to the present, so that nothing from before the
// reset is rendered afterwards.
void sound_reset_chips()
{
    snd.sample_clock = maincpu_clk;
    snd.last_trace_clock = maincpu_clk;
    snd.fractional_clock = maincpu_clk;
    snd.fill = 0;
    for (sid_engine_state *state : snd.chip_state) {
        if (state != nullptr) {
            sid_engine_reset(state, maincpu_clk);
        }
    }
}

// A negative mode fades out, 0 holds and a positive one fades in. From a level of 1000 over 4
// frames, out gives 1000, 750, 500, 250 and in gives 0, 250, 500, 750. The playback device must
// have a write hook, and may be closed on return if the write failed.
void sound_write_fade(int frames, int mode)
{
    if (frames <= 0) {
        return;
    }
    std::vector<int16_t> fade(size_t(frames) * snd.channels);
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < snd.channels; c++) {
            int s = snd.last_sample[c];
            int v = mode < 0 ? s * (frames - i) / frames : mode == 0 ? s : s * i / frames;
            fade[size_t(i) * snd.channels + c] = int16_t(v);
        }
    }
    if (snd.playback->write(fade.data(), frames * snd.channels) != 0) {
        sound_error("write to sound device failed.");
    }
}

void sound_pause_output()
{
    sound_device *device = snd.playback;
    if (device == nullptr) {
        return;
    }
    // The suspended flag keeps a repeated pause from fading out twice.
    if (device->write != nullptr && !snd.suspended && device->fade) {
        sound_write_fade(snd.fragment_size, -1);
        if (snd.playback == nullptr) {
            return;
        }
    }
    // If the device refuses to suspend, the flag stays clear and the next pause tries again. A
    // device without the hook is just marked as paused.
    if (device->suspend != nullptr && !snd.suspended) {
        if (device->suspend() == 0) {
            snd.suspended = 1;
        }
    } else {
        snd.suspended = 1;
    }
}

void sound_resume_output()
{
    sound_device *device = snd.playback;
    if (device == nullptr || !snd.device_open || !snd.suspended) {
        return;
    }
    // A nonzero result from the device leaves it marked as suspended, so the next flush tries
    // again.
    snd.suspended = device->resume != nullptr ? device->resume() : 0;
    if (device->write != nullptr && device->fade && !snd.suspended) {
        sound_write_fade(snd.fragment_size, 1);
    }
}

void sound_apply_relative_speed(int percent)
{
    // The rate of a cycle-based engine depends on the speed, so a change calls for a new
    // configuration.
    if (percent != snd.relative_speed) {
        snd.reconfigure_request = 1;
    }
    snd.relative_speed = percent;
}

void sound_apply_warp_mode(int warp)
{
    snd.warp = warp;
    if (warp) {
        sound_pause_output();
    } else {
        sound_resume_output();
    }
}

// Called when the CPU clock is wound back. Every stored clock moves by the same amount, which
// keeps the differences to maincpu_clk intact; one left behind would look like a huge or negative
// span.
void sound_rebase_clock(CLOCK amount, void *)
{
    snd.sample_clock -= amount;
    snd.fractional_clock -= amount;
    snd.last_trace_clock -= amount;
    for (sid_engine_state *state : snd.chip_state) {
        if (state != nullptr) {
            sid_engine_rebase_clock(state, amount);
        }
    }
}

// Returns 0.0 except for real-time devices under a cycle-based engine or exact adjustment, where
// it gives the timing offset in seconds. Requests are handled in a fixed order: close, end the
// suspension, render, then reconfigure.
double sound_flush_buffer(int relative_speed)
{
    // The setting's own setter leaves the devices open; they are closed here.
    if (!snd.playback_enabled) {
        if (snd.device_open) {
            sound_close_devices();
        }
        return 0.0;
    }
    if (snd.reopen_request) {
        if (snd.device_open) {
            sound_close_devices();
        }
        snd.reopen_request = 0;
    }
    if (suspension_running()) {
        int elapsed = current_time() - snd.suspension_start;
        // A negative span means the host clock was set back; the suspension then ends instead of
        // lasting until the clock catches up.
        if (elapsed < 0 || elapsed >= snd.suspend_time) {
            snd.suspension_start = 0;
        }
    }
    if (sound_render_to_clock() != 0) {
        return 0.0;
    }
    // Comes after rendering, so cycles up to now still use the old rate before the configuration
    // resets the clocks.
    if (snd.reconfigure_request) {
        if (sound_configure_engines() != 0) {
            return 0.0;
        }
        snd.reconfigure_request = 0;
    }
    sound_device *device = snd.playback;
    bool real_time = device->free_space != nullptr;
    // In warp mode samples arrive faster than the device can play them, so they are dropped. A
    // recording still needs them and keeps the normal path.
    if (snd.warp && real_time && snd.recording == nullptr) {
        snd.fill = 0;
        return 0.0;
    }
    sound_resume_output();
    // The fade on resuming may have failed and closed the device.
    if (snd.playback == nullptr) {
        return 0.0;
    }
    if (device->flush != nullptr) {
        std::string state = sid_engine_describe_state(snd.chip_state[0]);
        if (device->flush(state.c_str()) != 0) {
            sound_error("cannot flush.");
            return 0.0;
        }
    }

    // Takes whole output fragments and leaves the rest for later. With a factor of 4 and fragments
    // of 512, a fill of 5000 gives 4096 raw frames and leaves 904.
    int n = snd.fill - snd.fill % (snd.oversample_factor * snd.fragment_size);
    if (n == 0) {
        return 0.0;
    }
    if (snd.oversample_factor > 1) {
        // Averages each group of raw frames into one output frame. Working in place is possible
        // because the write position does not pass the group being read.
        int groups = n >> snd.oversample_shift;
        for (int g = 0; g < groups; g++) {
            for (int c = 0; c < snd.channels; c++) {
                int sum = 0;
                for (int k = 0; k < snd.oversample_factor; k++) {
                    sum +=
                        sample_buffer[(size_t(g) * snd.oversample_factor + k) * snd.channels + c];
                }
                sample_buffer[size_t(g) * snd.channels + c] = int16_t(sum >> snd.oversample_shift);
            }
        }
        // Moves the raw remainder up behind the averaged frames. In the example above, 4096 frames
        // shrink to 1024 and the fill drops from 5000 to 1928.
        int rest = snd.fill - n;
        memmove(sample_buffer + size_t(groups) * snd.channels,
                sample_buffer + size_t(n) * snd.channels,
                size_t(rest) * snd.channels * sizeof(int16_t));
        snd.fill -= n - groups;
        n = groups;
    }

    int space = 0;
    if (real_time) {
        space = device->free_space();
        if (space < 0 || space > snd.buffer_frames) {
            log_print_warning(sound_log, "fragment problems %d %d", space, snd.buffer_frames);
            sound_error("fragment problems.");
            return 0.0;
        }
        int used = snd.buffer_frames - space;
        // One fragment or less left means the device is about to run dry. A second time within the
        // same second suspends the sound if that is enabled; otherwise held samples refill all but
        // one fragment and the rendered ones wait for the next flush.
        if (used <= snd.fragment_size) {
            int now = current_time();
            if (snd.suspend_time > 0 && now == snd.last_drain_time) {
                suspend_sound("buffer overruns");
                return 0.0;
            }
            snd.last_drain_time = now;
            int frames = snd.buffer_frames - snd.fragment_size;
            if (frames > 0 && device->write != nullptr && write_held_samples(frames) != 0) {
                sound_error("write to sound device failed.");
                return 0.0;
            }
            snd.drained_size = frames;
            log_print_warning(sound_log, "Buffer drained");
            vsync_resync();
            return 0.0;
        }

        // Follows the trend of the fill level. If a buffer of 8192 frames gains 819, the factor
        // grows by about 9 percent, so more cycles go into each sample and fewer samples are made.
        // After a drain the previous level is set to the current one, so the refill does not count
        // as a gain.
        if (!snd.cycle_based && snd.speed_adjustment == 1) {
            if (snd.drained_size != 0) {
                snd.previous_used = used;
            }
            snd.speed_factor *= 1.0 + 0.9 * (used - snd.previous_used) / snd.buffer_frames;
        } else if (relative_speed > 0) {
            snd.speed_factor = relative_speed / 100.0;
        }
        snd.previous_used = used;
        snd.drained_size = 0;
        // Steers towards a buffer five sixths full, where the correction is exactly 1.0; a nearly
        // empty one approaches 0.9 and makes more samples. Exact adjustment and recording skip
        // this, as it alters the pitch slightly.
        if (!snd.cycle_based && snd.speed_adjustment != 2 && snd.recording == nullptr) {
            snd.speed_factor *= 0.9 + 0.12 * (n + used) / snd.buffer_frames;
        }
        snd.cycles_per_sample = snd.speed_factor * snd.base_cycles_per_sample;
        // One video frame would yield enough samples to fill the whole device buffer. With 19656
        // cycles per frame and 8192 frames of buffer, that happens once cycles_per_sample falls to
        // about 2.4.
        if (snd.cycles_per_frame / snd.cycles_per_sample >= snd.buffer_frames) {
            if (snd.suspend_time > 0) {
                suspend_sound("running too slow");
            } else {
                sound_error("running too slow.");
            }
            return 0.0;
        }
        if (space < n && n < used) {
            n = space;
        }
    }

    if (device->write != nullptr && device->write(sample_buffer, n * snd.channels) != 0) {
        sound_error("write to sounddevice failed.");
        return 0.0;
    }
    if (snd.recording != nullptr && snd.recording->write != nullptr &&
        snd.recording->write(sample_buffer, n * snd.channels) != 0) {
        sound_error("write to sounddevice failed.");
        return 0.0;
    }
    snd.fill -= n;
    // Taken before the shift, which may overwrite these samples.
    for (int c = 0; c < snd.channels; c++) {
        snd.last_sample[c] = sample_buffer[size_t(n - 1) * snd.channels + c];
    }
    shift_buffer_down(n, snd.fill);

    // Asks for the free space again, since the write changed it. With 4096 frames free, fragments
    // of 512 and 300 frames still waiting, 3284 remain, about 0.15 s at 22050 Hz. The result is
    // negative when the waiting frames plus one fragment exceed the room.
    if (real_time && (snd.cycle_based || snd.speed_adjustment == 2)) {
        return double(device->free_space() - snd.fragment_size - snd.fill) / snd.sample_rate;
    }
    return 0.0;
}
