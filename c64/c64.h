// The C64 machine layer: set-up, init, reset and shutdown of the machine's
// chips and peripherals in their fixed orders, its key and option
// registration, and the small hooks other subsystems call.
#pragma once

#include <cstdint>

struct image_contents;
struct screenshot_record;
struct vicii_machine;
struct raster_draw_buffer_info;
struct video_canvas;

void c64_setup_context();
// The video pipeline's render routines, then c64_init. 0 or -1.
int machine_init();
int c64_init();
void c64_video_init();
void c64_reset();
// The power-up part of a hard reset: every VIC-II register cleared.
void c64_powerup();
void c64_shutdown();
// Once per emulated frame, from the frame pacer.
void c64_vsync_hook();
int c64_resources_init();
void c64_resources_shutdown();
int c64_cmdline_options_init();

// Tests run the reduced machine of SID-player mode without the start-up's
// argument scan: 1 forces player mode, 0 follows the start-up.
void c64_set_player_mode(int on);

// 0 when the file is a SID tune the player can start, else -1 (also for
// NULL).
int c64_psid_autodetect(const char *name);
void c64_psid_set_tune(int tune);
// Whole seconds of play after a tune's frame count at the current timing.
int c64_play_time_seconds(unsigned int frames);

// The VIC-II's outside world in this machine: the main CPU, its memories
// and the video standard (the timing objects as they stand at the call).
vicii_machine c64_vicii_machine();

// Lets the VIC-II run its due alarms before another device's access; the
// write cycles of the current opcode step the clock back while it does.
void c64_handle_pending_alarms(int write_cycles);
// After a memory-map change: the VIC-II takes its memory bases now.
void c64_video_bases_changed();
// The raster position of the main clock: line and cycle within it.
void c64_get_line_cycle(unsigned int *line, int *cycle);
// 0 for a second-SID base in $D420-$D7E0 or $DE00-$DFE0, else -1.
int c64_check_sid_stereo_address(int address);

// 1: the key was handled.
int c64_restore_key_hook(int pressed);
// Symbolic and positional.
int c64_keymap_count();
// -1 for a canvas that is not the VIC-II's.
int c64_screenshot(screenshot_record *record, video_canvas *canvas);
int c64_draw_buffer_info(raster_draw_buffer_info *info, video_canvas *canvas);
// The VIC-II's canvas for index 0, else NULL.
video_canvas *c64_get_canvas(int index);
int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode);
int c64_snapshot_read(const char *name, int event_mode);

// IEC notifications: true drive emulation switched, a unit's true drive
// switched, virtual devices switched.
void c64_iec_true_emulation_hook(int on);
void c64_iec_drive_type_hook(int unit, int on);
void c64_iec_virtual_devices_hook(int on);
void c64_serial_set_eof_callback(void (*callback)());
void c64_serial_set_attention_callback(void (*callback)());
void c64_iec_bus_init();

// Disk units for the contents listing. Not real: a unit below 8, or one
// that is neither a real drive nor a raw drive. Real: a real drive at 8 or
// above.
int c64_bus_device_is_not_real(unsigned int unit);
int c64_bus_device_is_real(unsigned int unit);
// The unit's directory ("$") read over the bus, or NULL.
image_contents *c64_bus_read_directory(unsigned int unit);

// Tape lines: a read pulse on CIA1's FLAG (the C64 pulses it for either
// half wave), the cassette sense key.
void c64_tape_trigger_flag(int half_wave);
void c64_tape_set_sense(int pressed);
// The file type the tape traps give a header they found.
int c64_tape_header_type();
