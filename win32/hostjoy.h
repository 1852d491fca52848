// PC game controllers, the numeric keypad and the two key sets as the
// emulated joysticks: the "JoyDevice", "JoyAutofire" and "KeySet" keys, the
// per-frame poll and the listings of the joystick settings dialog.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Values of "JoyDevice1" and "JoyDevice2".
constexpr int hostjoy_device_none = 0;
constexpr int hostjoy_device_keypad = 1;
constexpr int hostjoy_device_keyset_a = 2;
constexpr int hostjoy_device_keyset_b = 3;
// The first game controller (DirectInput 5) or "PC joystick #1" (multimedia).
constexpr int hostjoy_device_first_controller = 4;

// Non-zero when the host key drives a joystick; it then does not reach the
// emulated keyboard.
int hostjoy_handle_key(int code, int pressed);

// Setter of "JoyDevice1" (port 1) and "JoyDevice2" (port 2). A controller
// number without a controller is not stored: the key keeps its value, and
// the result is still 0, so a configuration naming an unplugged controller
// loads (a refused line would reset every key). -1 for a port other than 1, 2.
int hostjoy_set_device(int port, int device);
// 1 when controller device - 4 was opened for the port, 0 when there is none.
int hostjoy_open_device(int port, int device);
// The port value from the port's game controller; -1 when it cannot be read.
int hostjoy_read_dinput(int port);

// The controller names (DirectInput 5) or "PC joystick #1" and "#2".
std::vector<std::string> hostjoy_device_names();
// The axis or button names of a device (a "JoyDevice" value of 4 and up).
std::vector<std::string> hostjoy_axis_names(int device);
std::vector<std::string> hostjoy_button_names(int device);
// The same names added to a combo box.
void hostjoy_list_devices(HWND combo);
void hostjoy_list_axes(HWND combo, int device);
void hostjoy_list_buttons(HWND combo, int device);
// The system's game controller control panel.
void hostjoy_run_control_panel(HWND window);

// For hostinput_start and hostinput_shutdown: the controller list.
void hostjoy_enumerate_controllers();
void hostjoy_release_devices();
