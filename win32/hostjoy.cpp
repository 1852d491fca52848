// Host joysticks for the two control ports: DirectInput 5 game controllers
// (or the multimedia joysticks where only DirectInput 3 exists), the numeric
// keypad and the key sets A and B, with autofire timed on the main clock.
#include "win32/hostjoy.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "services/hostinputmath.h"
#include "services/platform.h"
#include "win32/hostinput.h"
#include "win32/hostkbd.h"

namespace {

// Feeds the two control ports from whatever device number each is set to. Keypad and key-set keys
// arrive as events through hostjoy_handle_key, which sets and clears single bits; game controllers
// are polled by hostjoy_update, which hands over a port's complete state at once. With interface
// version 5 a controller must be listed by hostjoy_enumerate_controllers and opened for a port
// before it can be read, while version 3 reads the multimedia joysticks directly. The port
// settings, the controller list and the open devices are shared by these paths.
struct controller {
    GUID instance;
    std::string name;
    std::vector<inputsource_object> axes;
    std::vector<inputsource_object> buttons;
};

// A controller's device number is its index here plus hostjoy_device_first_controller, so
// rebuilding the list can change what a number means.
std::vector<controller> controllers;
// Index 1 and 2: the ports.
std::unique_ptr<inputsource_controller> port_device[3];
// Index into controllers of the device open on the port; it has a meaning only while port_device
// of that port is set.
int port_controller[3];

int joy_device[3];
int autofire_speed[3];
// Axis and button numbers count from 1, and 0 means none is chosen.
int autofire_axis[3];
int autofire_button[3];
// The settings table fixes the order within a set: north-west first, then clockwise to west, then
// fire.
int keyset_keys[2][hostjoy_keyset_keys];

// The standard joystick state holds its buttons from this offset on.
constexpr DWORD button_offset = offsetof(DIJOYSTATE, rgbButtons);
constexpr int button_count = 32;
constexpr BYTE pressed_bit = 0x80;

// An autofire axis the controller does not have sits in the middle of 0-32.
constexpr long missing_axis_position = 16;
constexpr long missing_axis_max = 32;

bool valid_port(int port) { return port == 1 || port == 2; }

// Gives up the device before destroying it. A port with nothing open is left alone, so callers
// need not check first.
void close_port(int port)
{
    if (port_device[port]) {
        port_device[port]->unacquire();
        port_device[port].reset();
    }
}

// Setters get the value first and the port second, the reverse of hostjoy_set_device.
int set_device_key(int value, int port) { return hostjoy_set_device(port, value); }

int set_speed(int value, int port)
{
    autofire_speed[port] = hostjoy_clamp_speed(value);
    return 0;
}

int set_axis(int value, int port)
{
    // Only negative values are corrected here. How many axes exist depends on the controller, so
    // an upper limit is checked when the axis is read.
    autofire_axis[port] = value < 0 ? 0 : value;
    return 0;
}

int set_button(int value, int port)
{
    autofire_button[port] = value < 0 ? 0 : value;
    return 0;
}

int set_keyset_key(int value, int slot)
{
    // Splits the number that slot() built: slot(1, 2) is hostjoy_keyset_keys + 2, which gives set
    // 1 by division and key 2 as the remainder.
    keyset_keys[slot / hostjoy_keyset_keys][slot % hostjoy_keyset_keys] = value;
    return 0;
}

constexpr int *key(int set, int n) { return &keyset_keys[set][n]; }

constexpr int slot(int set, int n) { return set * hostjoy_keyset_keys + n; }

// The last value of an entry is passed to its setter as the second parameter: the port for the
// joystick entries, the packed slot for the key sets. The pointer and the slot of a key-set entry
// must name the same key.
const resource_declaration settings[] = {
    resource_int("JoyDevice1", 0, &joy_device[1], set_device_key, 1),
    resource_int("JoyDevice2", 0, &joy_device[2], set_device_key, 2),
    resource_int("JoyAutofire1Speed", 16, &autofire_speed[1], set_speed, 1),
    resource_int("JoyAutofire2Speed", 16, &autofire_speed[2], set_speed, 2),
    resource_int("JoyAutofire1Axis", 0, &autofire_axis[1], set_axis, 1),
    resource_int("JoyAutofire2Axis", 0, &autofire_axis[2], set_axis, 2),
    resource_int("JoyAutofire1Button", 0, &autofire_button[1], set_button, 1),
    resource_int("JoyAutofire2Button", 0, &autofire_button[2], set_button, 2),
    resource_int("KeySet1NorthWest", 0, key(0, 0), set_keyset_key, slot(0, 0)),
    resource_int("KeySet1North", 0, key(0, 1), set_keyset_key, slot(0, 1)),
    resource_int("KeySet1NorthEast", 0, key(0, 2), set_keyset_key, slot(0, 2)),
    resource_int("KeySet1East", 0, key(0, 3), set_keyset_key, slot(0, 3)),
    resource_int("KeySet1SouthEast", 0, key(0, 4), set_keyset_key, slot(0, 4)),
    resource_int("KeySet1South", 0, key(0, 5), set_keyset_key, slot(0, 5)),
    resource_int("KeySet1SouthWest", 0, key(0, 6), set_keyset_key, slot(0, 6)),
    resource_int("KeySet1West", 0, key(0, 7), set_keyset_key, slot(0, 7)),
    resource_int("KeySet1Fire", 0, key(0, 8), set_keyset_key, slot(0, 8)),
    resource_int("KeySet2NorthWest", 0, key(1, 0), set_keyset_key, slot(1, 0)),
    resource_int("KeySet2North", 0, key(1, 1), set_keyset_key, slot(1, 1)),
    resource_int("KeySet2NorthEast", 0, key(1, 2), set_keyset_key, slot(1, 2)),
    resource_int("KeySet2East", 0, key(1, 3), set_keyset_key, slot(1, 3)),
    resource_int("KeySet2SouthEast", 0, key(1, 4), set_keyset_key, slot(1, 4)),
    resource_int("KeySet2South", 0, key(1, 5), set_keyset_key, slot(1, 5)),
    resource_int("KeySet2SouthWest", 0, key(1, 6), set_keyset_key, slot(1, 6)),
    resource_int("KeySet2West", 0, key(1, 7), set_keyset_key, slot(1, 7)),
    resource_int("KeySet2Fire", 0, key(1, 8), set_keyset_key, slot(1, 8)),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-joydev1", "JoyDevice1", "<number>", "Set input device for joystick #1"),
    cmdline_set_arg("-joydev2", "JoyDevice2", "<number>", "Set input device for joystick #2"),
    CMDLINE_END,
};

// Drives every port set to the device with the bits: set while pressed,
// cleared on release.
void drive_ports(int device, uint8_t bits, int pressed)
{
    // No early exit after a match, because both ports may be set to the same device.
    for (int port = 1; port <= 2; port++) {
        if (joy_device[port] != device) {
            continue;
        }
        if (pressed) {
            joystick_port_set_bits(port, bits);
        } else {
            // Clearing takes the complement, so bits 0x10 are passed as 0xEF. The cast drops the
            // upper bits that ~ produces after promotion to int.
            joystick_port_clear_bits(port, uint8_t(~bits));
        }
    }
}

bool device_in_use(int device) { return joy_device[1] == device || joy_device[2] == device; }

// Works from the emulated CPU clock and not from host time, so the firing rate follows the speed
// of the emulation.
uint8_t autofire_bit(long long divisor)
{
    return hostjoy_autofire_fire(uint64_t(maincpu_clk), divisor) ? hostjoy_fire : 0;
}

// Multimedia joystick id (0 or 1) of device 4 or 5; the first port set to it.
int multimedia_port(int joystick)
{
    // When both ports name the same joystick, port 1 gets it and port 2 receives nothing from it.
    // 0 means that no port uses it and it need not be polled.
    const int device = hostjoy_device_first_controller + joystick;
    if (joy_device[1] == device) {
        return 1;
    }
    if (joy_device[2] == device) {
        return 2;
    }
    return 0;
}

// Autofire axis keys 1-4 of a multimedia joystick: Z, V, U, R.
DWORD multimedia_axis_flag(int axis)
{
    switch (axis) {
    case 1:
        return JOY_RETURNZ;
    case 2:
        return JOY_RETURNV;
    case 3:
        return JOY_RETURNU;
    case 4:
        return JOY_RETURNR;
    default:
        // No flag also tells poll_multimedia that there is no autofire axis to read.
        return 0;
    }
}

struct axis_reading {
    long position;
    long minimum;
    long maximum;
};

axis_reading multimedia_axis(int axis, const JOYINFOEX &info, const JOYCAPSA &caps)
{
    switch (axis) {
    case 1:
        return {long(info.dwZpos), long(caps.wZmin), long(caps.wZmax)};
    case 2:
        return {long(info.dwVpos), long(caps.wVmin), long(caps.wVmax)};
    case 3:
        return {long(info.dwUpos), long(caps.wUmin), long(caps.wUmax)};
    case 4:
        return {long(info.dwRpos), long(caps.wRmin), long(caps.wRmax)};
    default:
        // Reached for axis 0 or a number above 4; the caller then also passes a false axis_flag
        // with this empty range.
        return {0, 0, 0};
    }
}

// Polls one multimedia joystick for the port that uses it. If the position or the capabilities
// cannot be read, it returns before the port is touched, which therefore keeps its last state.
void poll_multimedia(int joystick)
{
    const int port = multimedia_port(joystick);
    if (port == 0) {
        return;
    }
    inputsource &source = hostinput_source();
    const UINT id = UINT(JOYSTICKID1 + joystick);
    const DWORD axis_flag = multimedia_axis_flag(autofire_axis[port]);
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS | JOY_RETURNCENTERED | axis_flag;
    JOYCAPSA caps{};
    if (source.joystick_position(id, &info) != JOYERR_NOERROR ||
        source.joystick_caps(id, &caps) != JOYERR_NOERROR) {
        return;
    }

    uint8_t value = hostjoy_axis_bits(long(info.dwXpos), long(caps.wXmin), long(caps.wXmax),
                                      long(info.dwYpos), long(caps.wYmin), long(caps.wYmax));
    const int button = autofire_button[port];
    // Button 1 is bit 0, so button 3 gives the mask 4. The range check keeps the shift within 32
    // bits; with no autofire button the mask is 0 and each button is plain fire.
    const DWORD autofire_mask = button >= 1 && button <= button_count ? 1u << (button - 1) : 0;
    if (info.dwButtons & ~autofire_mask) {
        value |= hostjoy_fire;
    }
    // The autofire bit is only added, so holding an ordinary button as well keeps fire on without
    // a break.
    if (info.dwButtons & autofire_mask) {
        const axis_reading axis = multimedia_axis(autofire_axis[port], info, caps);
        value |= autofire_bit(hostjoy_autofire_divisor(axis_flag != 0, axis.position, axis.minimum,
                                                       axis.maximum, autofire_speed[port]));
    }
    joystick_port_assign(port, value);
}

// Reads an axis value at the byte offset its object reported. DIJOYSTATE has 80 bytes and a LONG
// has 4, so 76 is the last offset accepted; anything beyond gives 0. The copy avoids any need for
// alignment.
long state_long(const DIJOYSTATE &state, DWORD offset)
{
    LONG value = 0;
    if (offset <= sizeof state - sizeof value) {
        std::memcpy(&value, reinterpret_cast<const BYTE *>(&state) + offset, sizeof value);
    }
    return long(value);
}

void add_names(HWND combo, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
}

// Gives nullptr for the keypad, the key sets and numbers past the end of the list. The pointer is
// good only until the controllers are enumerated or released again.
const controller *controller_of(int device)
{
    const int index = device - hostjoy_device_first_controller;
    if (index < 0 || index >= int(controllers.size())) {
        return nullptr;
    }
    return &controllers[std::size_t(index)];
}

std::vector<std::string> object_names(const std::vector<inputsource_object> &objects)
{
    std::vector<std::string> names;
    for (const inputsource_object &object : objects) {
        names.push_back(object.name);
    }
    return names;
}

}  // namespace

int hostjoy_register_settings() { return resource_register_table(settings); }
int hostjoy_register_options() { return cmdline_register_table(options); }

// Returns nonzero when a joystick device in use took the key. Keypad and key sets are tested one
// after the other, so one key can drive several devices at once.
int hostjoy_handle_key(int code, int pressed)
{
    int used = 0;
    if (device_in_use(hostjoy_device_keypad)) {
        const uint8_t bits = hostjoy_keypad_bits(code);
        if (bits != 0) {
            drive_ports(hostjoy_device_keypad, bits, pressed);
        }
        used |= bits;
    }
    // Code 0 is no key: an unassigned key-set direction must not catch the
    // extended keys that have no code of their own.
    if (code == 0) {
        return used;
    }
    for (int set = 0; set < 2; set++) {
        const int device = hostjoy_device_keyset_a + set;
        if (!device_in_use(device)) {
            continue;
        }
        const uint8_t bits = hostjoy_keyset_bits(keyset_keys[set], code);
        if (bits != 0) {
            drive_ports(device, bits, pressed);
            used |= 1;
        }
    }
    return used;
}

// Stores the port's device number and, with version 5, opens or closes the controller that goes
// with it. Returns -1 only for a bad port.
int hostjoy_set_device(int port, int device)
{
    if (!valid_port(port)) {
        return -1;
    }
    // The controller list is filled by the start, so without it no controller number could be
    // opened here.
    if (!hostinput_initialised()) {
        hostinput_start();
    }
    // With version 3 nothing has to be opened: storing the number is enough for poll_multimedia to
    // find the port.
    if (hostinput_version() == 0x0500) {
        // The new controller opens before the old one closes, so a refused
        // number leaves the port working as its kept value says.
        if (device >= hostjoy_device_first_controller) {
            if (!hostjoy_open_device(port, device)) {
                // Reports success although the number is not taken; joy_device keeps the old one.
                return 0;
            }
        } else {
            close_port(port);
        }
    }
    joy_device[port] = device;
    return 0;
}

// Opens a listed controller on the port and returns 1, or returns 0 with the port untouched. It
// does not change joy_device, which is left to the caller.
int hostjoy_open_device(int port, int device)
{
    const int index = device - hostjoy_device_first_controller;
    if (!valid_port(port) || index < 0 || index >= int(controllers.size())) {
        return 0;
    }
    controller &entry = controllers[std::size_t(index)];
    std::unique_ptr<inputsource_controller> opened =
        hostinput_source().open_controller(entry.instance, hostinput_window());
    if (!opened) {
        return 0;
    }
    opened->acquire();
    // The object lists are filled only here, so a controller that was never opened has no axis or
    // button names to show.
    entry.axes = opened->objects(DIDFT_AXIS);
    entry.buttons = opened->objects(DIDFT_PSHBUTTON | DIDFT_TGLBUTTON);
    close_port(port);
    port_device[port] = std::move(opened);
    port_controller[port] = index;
    return 1;
}

// Returns the port's direction and fire bits, or -1 when nothing is open or a read fails; 0 is a
// valid result, the stick at rest.
int hostjoy_read_dinput(int port)
{
    if (!valid_port(port) || !port_device[port]) {
        return -1;
    }
    inputsource_controller &device = *port_device[port];
    const controller &entry = controllers[std::size_t(port_controller[port])];
    DIJOYSTATE state{};
    LONG x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    if (FAILED(device.read(&state)) ||
        FAILED(device.range(DIPH_BYOFFSET, DIJOFS_X, &x_min, &x_max)) ||
        FAILED(device.range(DIPH_BYOFFSET, DIJOFS_Y, &y_min, &y_max))) {
        return -1;
    }
    uint8_t value = hostjoy_axis_bits(state.lX, x_min, x_max, state.lY, y_min, y_max);

    int autofire_index = -1;
    const int button = autofire_button[port];
    // The setting counts through the controller's own button list, while the state is indexed by
    // offset. The button array starts at byte 48, so a button with offset 50 is rgbButtons[2]. If
    // the setting names no usable button, autofire_index stays -1 and every button is plain fire.
    if (button >= 1 && button <= int(entry.buttons.size())) {
        const long index =
            long(entry.buttons[std::size_t(button - 1)].offset) - long(button_offset);
        if (index >= 0 && index < button_count) {
            autofire_index = int(index);
        }
    }
    for (int i = 0; i < button_count; i++) {
        if (i != autofire_index && (state.rgbButtons[i] & pressed_bit)) {
            value |= hostjoy_fire;
        }
    }
    if (autofire_index >= 0 && (state.rgbButtons[autofire_index] & pressed_bit)) {
        const int axis = autofire_axis[port];
        bool axis_read = false;
        long position = 0;
        LONG minimum = 0, maximum = 0;
        if (axis >= 1 && axis <= int(entry.axes.size())) {
            const inputsource_object &object = entry.axes[std::size_t(axis - 1)];
            // The range is asked for by object id, the position is found by offset. If the range
            // cannot be read, axis_read stays false, just as when no axis is chosen.
            axis_read = SUCCEEDED(device.range(DIPH_BYID, object.type, &minimum, &maximum));
            position = state_long(state, object.offset);
        } else if (axis >= 1) {
            axis_read = true;
            position = missing_axis_position;
            maximum = missing_axis_max;
        }
        value |= autofire_bit(
            hostjoy_autofire_divisor(axis_read, position, minimum, maximum, autofire_speed[port]));
    }
    return value;
}

void hostjoy_update()
{
    if (hostinput_version() == 0x0500) {
        for (int port = 1; port <= 2; port++) {
            // The lower numbers include the keypad and the key sets, whose bits come from
            // hostjoy_handle_key and must not be overwritten by polling.
            if (joy_device[port] < hostjoy_device_first_controller) {
                continue;
            }
            const int value = hostjoy_read_dinput(port);
            // After a failed read the port keeps its last state, so a passing error does not
            // release the stick.
            if (value >= 0) {
                joystick_port_assign(port, uint8_t(value));
            }
        }
        return;
    }
    poll_multimedia(0);
    poll_multimedia(1);
}

// The position in this list plus hostjoy_device_first_controller is the device number, so the
// order must stay that of controllers. The two fixed names follow the ids 0 and 1 that
// hostjoy_update polls.
std::vector<std::string> hostjoy_device_names()
{
    if (hostinput_version() != 0x0500) {
        return {"PC joystick #1", "PC joystick #2"};
    }
    std::vector<std::string> names;
    for (const controller &entry : controllers) {
        names.push_back(entry.name);
    }
    return names;
}

std::vector<std::string> hostjoy_axis_names(int device)
{
    if (hostinput_version() != 0x0500) {
        // Same order as the cases of multimedia_axis_flag: the first name is axis 1.
        return {"Z-axis", "V-axis", "U-axis", "R-axis"};
    }
    const controller *entry = controller_of(device);
    return entry != nullptr ? object_names(entry->axes) : std::vector<std::string>{};
}

std::vector<std::string> hostjoy_button_names(int device)
{
    if (hostinput_version() != 0x0500) {
        return {"Button 1", "Button 2", "Button 3", "Button 4"};
    }
    const controller *entry = controller_of(device);
    return entry != nullptr ? object_names(entry->buttons) : std::vector<std::string>{};
}

void hostjoy_list_devices(HWND combo) { add_names(combo, hostjoy_device_names()); }
void hostjoy_list_axes(HWND combo, int device) { add_names(combo, hostjoy_axis_names(device)); }
void hostjoy_list_buttons(HWND combo, int device)
{
    add_names(combo, hostjoy_button_names(device));
}

void hostjoy_run_control_panel(HWND window)
{
    // The panel is opened through the DirectInput object, so nothing happens while there is none.
    if (hostinput_have_dinput()) {
        hostinput_source().run_control_panel(window);
    }
}

void hostjoy_enumerate_controllers()
{
    // Open ports hold indexes into the old list and must be closed before it is replaced. They are
    // not opened again here, although joy_device keeps their numbers.
    hostjoy_release_devices();
    for (const inputsource_controller_info &info : hostinput_source().controllers()) {
        controllers.push_back({info.instance, info.name, {}, {}});
    }
}

void hostjoy_release_devices()
{
    // Ports close before the list is cleared, because hostjoy_read_dinput looks up the controller
    // of any port that is still open.
    close_port(1);
    close_port(2);
    controllers.clear();
}
