// What the emulation core calls in the host platform: process start-up and
// exit, paths and files, spawning, the log's line output and the help
// listing, and the user interface's boxes and hooks. The Windows program
// implements it in win32/, the native console build in posix/; the core never
// includes a host header.
#pragma once

#include <cstdint>
#include <string>

#include "core/lib.h"

struct cmdline_option;
struct color_palette;
struct video_canvas;

// Process start-up and exit.
int host_startup(int *argc, char **argv);
void host_startup_error(const char *format, ...) TAVO_PRINTF(1, 2);
// After main_program returned a failure: unless a start-up error was shown
// already, shows (in console mode also prints to standard error) the first
// and the latest error the start-up logged and where the log is. Returns
// the exit code, 1.
int host_startup_failed();
void host_exit_handler();
void host_shutdown();
void host_signals_init(int core_dumps_wanted);
// Ends the process through the exit path when SIGINT or SIGTERM arrived
// since start-up; called once a frame, where shutting down is safe.
void host_check_signals();
// While the monitor takes commands, SIGINT only stops its current listing:
// host_monitor_break replaces the handler, which the restore puts back.
void host_signals_trap_break();
void host_signals_restore_break();
void host_monitor_break(int signal_number);

// Paths and names. Cached strings live until host_shutdown.
const std::string &host_boot_path();
const std::string &host_program_name();
const std::string &host_default_system_path(const char *machine_name);
const std::string &host_startup_dir();
std::string host_settings_load_path();
std::string host_settings_save_path();
std::string host_fliplist_path();
std::string host_backup_file_name(const char *name);
int host_path_is_relative(const char *path);
int host_expand_path(std::string *out, const char *path);
// A fresh name in the host's temporary directory, already taken by an empty
// file so no other process can claim it; empty when none could be made.
std::string host_temp_file_name();
int host_is_compressed_name(const char *name);
int host_mark_compressed(const char *name);
// The default log file, tavo.log beside the program.
std::string host_log_file_path();
FILE *host_open_log_file();

// Files and directories.
// Opens an existing regular file for reading with the stdio mode; NULL for
// anything else (a FIFO, a device, a directory), which is never opened in a
// way that could wait for a writer.
FILE *host_open_regular_file(const char *path, const char *mode);
int host_mkdir(const char *path);
int host_stat(const char *path, long *length, int *is_directory);
struct hostdir_listing;
struct hostdir_entry {
    const char *name;
    size_t length;
};
hostdir_listing *hostdir_open(const char *directory);
const hostdir_entry *hostdir_next(hostdir_listing *listing);
void hostdir_close(hostdir_listing *listing);

// Runs a program synchronously, found along the host's search path, with its
// standard output and error redirected to the files when given. Arguments
// are passed to the program as they are, never through a shell; quoting for
// the host happens here. With an output limit (bytes, 0 for none) the
// program is stopped, failing, once its standard output file would pass it
// (natively any file it writes). The exit status, or -1 when it could not be
// started (a missing program too) or a file created; natively 128 + the
// signal number when a signal ended it.
int host_spawn_redirected(const char *program, const char *const *argv, const char *stdout_file,
                          const char *stderr_file, long long output_limit = 0);

// Log and help output.
int host_debug_log_line(const char *prefix, const char *text);
// 1 when host_debug_log_line writes to standard output.
int host_log_lines_on_stdout();
void host_print_options(int count, const cmdline_option *const *options);

// User interface services for the core.
int ui_register_settings();
int ui_register_options();
void ui_free_settings();
int ui_setup_windows(int *argc, char **argv);
int ui_init_display_modes();
int ui_modules_ready();
void ui_on_shutdown();
void ui_error_box(const char *format, ...) TAVO_PRINTF(1, 2);
void ui_startup_error_box(const char *text);
int ui_ask_monitor_on_jam(const char *text);
// 1 when the user lets a 35-track disk image grow to 40 tracks.
int ui_ask_extend_image();
void ui_settings_changed();
int hostvideo_init();
void hostvideo_shutdown();
int hostvideo_register_resources();
int hostvideo_register_options();
void hostvideo_release_resources();
int hostjoy_register_settings();
int hostjoy_register_options();
int console_register_class();
void console_destroy_all();
void hostinput_shutdown();

// The platform part of a video canvas: its window and surfaces. A host with
// no canvas (the native console build) returns NULL from hostcanvas_create,
// and the emulation draws into the draw buffer only.
void hostcanvas_prepare(video_canvas *canvas);
video_canvas *hostcanvas_create(video_canvas *canvas, unsigned int *width, unsigned int *height,
                                int mapped);
// Frees the canvas (video_dispose_canvas) after its window; NULL allowed.
void hostcanvas_destroy(video_canvas *canvas);
void hostcanvas_refresh(video_canvas *canvas, unsigned int xs, unsigned int ys, unsigned int xi,
                        unsigned int yi, unsigned int w, unsigned int h);
void hostcanvas_resize(video_canvas *canvas, unsigned int width, unsigned int height);
// Makes the palette the canvas's palette and allocates its colours; 0 or -1.
int hostcanvas_set_palette(video_canvas *canvas, color_palette *palette);

// High-resolution host timer for the frame pacer: a signed 32-bit count of
// ticks whose frequency fits in 29 bits, so tick arithmetic stays in 32 bits.
int hostsync_init();
int hostsync_frequency();
int hostsync_now();
void hostsync_sleep(int ticks);
void hostsync_mark_vblank();
void hostsync_wait_vblank(video_canvas *canvas, float refresh_rate, int frames);
int hostsync_vblank_enabled();
void hostsync_show_speed(double speed, double frames_per_second, int warp);
void hostsync_poll_events();
void hostsync_frame_done();

// Registers the host's sound output devices with the sound core, ahead of
// the file devices, so the first is the default.
void hostsound_init_devices();

// Hardware SID back ends, replacing the SID's read and store hooks. Reads
// never fail: 0 without the card or library. Chip 0 is the main SID, chip 1
// the second.
//
// HardSID cards, through the vendor's library loaded at run time: 0 once
// loaded, -1 when it is missing or lacks an entry point the back end calls.
int hardsid_load();
// The number of HardSID devices, loading the library when needed; 0 without it.
int hardsid_device_count();
void hardsid_map_device(int chip, int device);
int hardsid_read(uint16_t reg, int chip);
void hardsid_store(uint16_t reg, uint8_t value, int chip);
void hardsid_mute();
void hardsid_set_machine_clock(int cycles_per_second);
// Frees the library and forgets the device map (tests and exit).
void hardsid_shutdown();
// CatWeasel MK3 cards, through their driver's device files; the chip is the
// card's index in the order the cards were found.
int catweasel_open();
void catweasel_close();
int catweasel_read_register(unsigned int reg, int chip);
void catweasel_write_register(unsigned int reg, unsigned int value, int chip);
void catweasel_set_clock(int cycles_per_second);
