// The least Windows user interface until the windows exist: boxes are logged
// and, unless running with "-console", shown as message boxes.

#include "services/platform.h"

#include <windows.h>

#include "core/log.h"
#include "core/main.h"

namespace {

void show_error(const char *text)
{
    log_print_message(LOG_DEFAULT, "%s", text);
    if (!main_is_console_mode()) {
        MessageBoxA(nullptr, text, "TAVO Error!", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    }
}

}  // namespace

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
    show_error(text.c_str());
}

void ui_startup_error_box(const char *text)
{
    show_error(text);
}

int ui_ask_monitor_on_jam(const char *text)
{
    if (main_is_console_mode()) {
        return 1;
    }
    std::string question = std::string(text != nullptr ? text : "") + "\n\nStart monitor?";
    int answer = MessageBoxA(nullptr, question.c_str(), "TAVO CPU JAM",
                             MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    return answer == IDYES ? 2 : 1;
}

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
