// The Windows input layer: DirectInput set-up and release for the game
// controllers and the mouse, key-code texts of keymap files, and the status
// bar's joystick display.
#include "win32/hostinput.h"

#include <cstdlib>

#include "c64/joystick.h"
#include "core/log.h"
#include "services/hostinput.h"
#include "services/platform.h"
#include "win32/host.h"
#include "win32/hostjoy.h"
#include "win32/hostkbd.h"
#include "win32/hostmouse.h"
#include "win32/statusbar.h"

namespace {

// Sets up and tears down DirectInput and keeps the state that the joystick and mouse code share:
// the device source, the interface version and the input window. hostinput_start asks the source
// for version 5, falls back to version 3, then lists the controllers and passes the mouse to its
// own module. hostinput_shutdown undoes this, devices first and the DirectInput object last.
// Joystick states for the status bar also pass through here, so that unchanged ones are dropped.
constexpr DWORD dinput_version_5 = 0x0500;
constexpr DWORD dinput_version_3 = 0x0300;

inputsource *source_override;
DWORD version = dinput_version_5;
bool have_dinput;
bool initialised;
HWND input_window;
int window_active;
// Last state passed to the status bar, indexed by port; element 0 is not used.
uint8_t shown_joystick[3];

}  // namespace

int hostkbd_parse_key_code(const char *text) { return std::atoi(text); }
std::string hostkbd_key_code_text(int code) { return std::to_string(code); }
void hostkbd_init() {}

void hostinput_set_source(inputsource *source) { source_override = source; }
inputsource &hostinput_source()
{
    return source_override != nullptr ? *source_override : inputsource_system();
}

DWORD hostinput_version() { return version; }
bool hostinput_have_dinput() { return have_dinput; }
bool hostinput_initialised() { return initialised; }

int hostinput_start()
{
    // The keymap's key sets are keyboard keys: they drive the ports whatever
    // becomes of DirectInput.
    joystick_keyset_set_port(1, 1);
    joystick_keyset_set_port(2, 2);
    if (initialised) {
        return 0;
    }

    HINSTANCE instance = host_instance();
    if (instance == nullptr) {
        instance = GetModuleHandleA(nullptr);
    }
    inputsource &source = hostinput_source();
    HRESULT result = source.create(instance, dinput_version_5);
    // Only this answer leads to the second try. The version then stays at 3 until shutdown, which
    // makes hostjoy poll the multimedia joysticks instead of opening controllers.
    if (result == DIERR_OLDDIRECTINPUTVERSION) {
        version = dinput_version_3;
        result = source.create(instance, dinput_version_3);
    }
    if (FAILED(result)) {
        return 0;
    }
    have_dinput = true;
    if (version == dinput_version_5) {
        hostjoy_enumerate_controllers();
    }
    // Set before the mouse is tried: without a mouse the controllers still work, and later calls
    // do not try the mouse again.
    initialised = true;

    std::unique_ptr<inputsource_mouse> mouse = source.create_mouse();
    if (!mouse) {
        return 0;
    }
    if (FAILED(mouse->set_data_format())) {
        log_print_error(LOG_DEFAULT, "Can't set Mouse DataFormat");
        return 0;
    }
    hostmouse_attach(std::move(mouse));
    return 0;
}

void hostinput_init() { hostinput_start(); }

void hostinput_shutdown()
{
    hostmouse_release();
    hostjoy_release_devices();
    if (have_dinput) {
        hostinput_source().release();
    }
    have_dinput = false;
    initialised = false;
    // Nothing else sets the version back to 5, so a new start depends on this reset.
    version = dinput_version_5;
}

void hostinput_set_window_active(int active) { window_active = active; }
void hostinput_set_input_window(HWND window) { input_window = window; }
HWND hostinput_window() { return input_window; }
int hostinput_window_active() { return window_active; }

void ui_show_joystick_state(const uint8_t *joystick)
{
    if (joystick[1] == shown_joystick[1] && joystick[2] == shown_joystick[2]) {
        return;
    }
    shown_joystick[1] = joystick[1];
    shown_joystick[2] = joystick[2];
    statusbar_set_joystick(joystick);
}
