// The console program's user interface: it has no windows, so every box only
// logs its text and every window hook succeeds doing nothing.

#include "services/platform.h"

#include "core/log.h"

int ui_register_settings() { return 0; }
int ui_register_options() { return 0; }
void ui_free_settings() {}
int ui_setup_windows(int *argc, char **argv) { return 0; }
int ui_init_display_modes() { return 0; }
int ui_modules_ready() { return 0; }
void ui_on_shutdown() {}
void ui_settings_changed() {}

void ui_error_box(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = str_vformat(format, args);
    va_end(args);
    log_print_message(LOG_DEFAULT, "%s", text.c_str());
}

void ui_startup_error_box(const char *text) { log_print_message(LOG_DEFAULT, "%s", text); }

// Nobody can answer: the emulation goes on as after "No".
int ui_ask_monitor_on_jam(const char *text) { return 1; }
// Nobody can answer: the image keeps its 35 tracks.
int ui_ask_extend_image() { return 0; }

int hostvideo_init() { return 0; }
void hostvideo_shutdown() {}
int hostvideo_register_resources() { return 0; }
int hostvideo_register_options() { return 0; }
void hostvideo_release_resources() {}
int hostjoy_register_settings() { return 0; }
int hostjoy_register_options() { return 0; }
int console_register_class() { return 0; }
void console_destroy_all() {}
void hostinput_shutdown() {}
