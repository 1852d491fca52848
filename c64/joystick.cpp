// The control ports: a pending and a live byte per port, the two keysets of
// the keymap, event recording and playback, and the 1351 mouse's keys.
#include "c64/joystick.h"

#include <cstdlib>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "services/hostinput.h"

namespace {

constexpr int EVENT_JOYSTICK = 3;
constexpr int KEYSET_KEYS = 10;

// Setting a direction releases its opposite: up/down and left/right swap.
constexpr uint8_t opposite[16] = {0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15};

// Keyset key numbers as on a numeric keypad: 0 fire, 5 centre.
constexpr uint8_t keyset_direction[KEYSET_KEYS] = {16, 6, 2, 10, 4, 0, 8, 5, 1, 9};

// Indexed by port number, 1 or 2. The setters change only pending; the alarm later copies it to
// live.
joystick_port_state ports;
alarm_t *joystick_alarm;

// A code of -1 marks a keyset position with no key.
int keyset_keys[2][KEYSET_KEYS] = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                                   {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
// Keys now down, by keypad number; key_up consults this to decide what a released diagonal still
// shares with its neighbours.
bool keyset_held[2][KEYSET_KEYS];
// The port each keyset feeds; 0 until the host input layer assigns it.
int keyset_port[2];

int mouse_enabled;
int mouse_port = 1;

bool valid_port(int port) { return port == 1 || port == 2; }

// Publishes the whole pending state, so several changes made before it fires become one event.
// Recording happens here rather than in the setters, because this is when live changes. The alarm
// unsets itself and stays quiet until the next change arms it.
void joystick_alarm_fired(int, void *)
{
    alarm_unset(joystick_alarm);
    std::memcpy(ports.live, ports.pending, sizeof ports.live);
    ui_show_joystick_state(ports.live);
    event_record(EVENT_JOYSTICK, ports.live, sizeof ports.live);
}

// Delays the change by a random 0 to 16383 cycles from the current clock. Without an alarm, before
// joystick_init or after shutdown, a change stays in pending only.
void arm_alarm()
{
    if (joystick_alarm != nullptr) {
        alarm_set(joystick_alarm, maincpu_clk + static_cast<CLOCK>(std::rand() & 0x3FFF));
    }
}

// New directions win over held opposites: with up and left held (5), adding right (8) gives 13,
// and opposite[8] = 4 removes left, leaving 9, up and right. Fire (16) is masked out of the index
// and releases nothing.
void set_bits(int port, uint8_t bits)
{
    ports.pending[port] = static_cast<uint8_t>((ports.pending[port] | bits) & ~opposite[bits & 15]);
}

// Returns the keypad number of code in the keyset, or -1 if the keyset is invalid, feeds no port
// or lacks the key. With duplicate codes the lowest number wins.
int find_key(int code, int keyset, int *port)
{
    if (keyset != 1 && keyset != 2) {
        return -1;
    }
    *port = keyset_port[keyset - 1];
    // Code -1 must be refused here, since it would match the first unassigned position.
    if (!valid_port(*port) || code == -1) {
        return -1;
    }
    for (int n = 0; n < KEYSET_KEYS; n++) {
        if (keyset_keys[keyset - 1][n] == code) {
            return n;
        }
    }
    return -1;
}

int set_mouse_enabled(int value, int)
{
    mouse_enabled = value;
    hostmouse_set_enabled(value);
    return 0;
}

// A refused value leaves the current port in place.
int set_mouse_port(int value, int)
{
    if (!valid_port(value)) {
        return -1;
    }
    mouse_port = value;
    return 0;
}

const resource_declaration mouse_resources[] = {
    resource_int("Mouse", 0, &mouse_enabled, set_mouse_enabled),
    resource_int("Mouseport", 1, &mouse_port, set_mouse_port),
    RESOURCE_END,
};

const cmdline_option mouse_options[] = {
    cmdline_set("-mouse", "Mouse", 1, "Enable emulation of the 1351 proportional mouse"),
    cmdline_set("+mouse", "Mouse", 0, "Disable emulation of the 1351 proportional mouse"),
    cmdline_set_arg("-mouseport", "Mouseport", "<value>",
                    "Select the joystick port the mouse is attached to"),
    CMDLINE_END,
};

}  // namespace

void joystick_init()
{
    joystick_alarm = alarm_create(maincpu_alarm_context, "Joystick", joystick_alarm_fired, nullptr);
    hostinput_init();
}

// The alarm is destroyed only while its context still exists. Its pointer is cleared either way,
// so later port changes arm nothing.
void joystick_shutdown()
{
    if (joystick_alarm != nullptr && maincpu_alarm_context != nullptr) {
        alarm_destroy(joystick_alarm);
    }
    joystick_alarm = nullptr;
    ports = {};
    keyset_port[0] = keyset_port[1] = 0;
    joystick_keyset_unassign_all();
}

// Replaces the whole byte, without releasing opposite directions as set_bits does. Input is
// ignored during playback, when the recorded events drive the ports.
void joystick_port_assign(int port, uint8_t value)
{
    if (event_is_playing_back() || !valid_port(port)) {
        return;
    }
    ports.pending[port] = value;
    arm_alarm();
}

void joystick_port_set_bits(int port, uint8_t bits)
{
    if (event_is_playing_back() || !valid_port(port)) {
        return;
    }
    set_bits(port, bits);
    arm_alarm();
}

// The mask names the bits to keep, not those to clear.
void joystick_port_clear_bits(int port, uint8_t mask)
{
    if (event_is_playing_back() || !valid_port(port)) {
        return;
    }
    ports.pending[port] &= mask;
    arm_alarm();
}

uint8_t joystick_port_get(int port) { return valid_port(port) ? ports.pending[port] : 0; }
uint8_t joystick_port_live(int port) { return valid_port(port) ? ports.live[port] : 0; }

// Takes effect at once, with no alarm and no recorded event. The copy covers the whole array, so a
// change still pending on the other port goes live too.
void joystick_port_clear(int port)
{
    if (!valid_port(port)) {
        return;
    }
    ports.pending[port] = 0;
    std::memcpy(ports.live, ports.pending, sizeof ports.live);
    ui_show_joystick_state(ports.live);
}

void joystick_clear_all()
{
    ports = {};
    ui_show_joystick_state(ports.live);
}

// Returns 1 when the key belongs to the keyset, even if playback keeps it from changing the port.
int joystick_keyset_key_down(int code, int keyset)
{
    int port;
    const int n = find_key(code, keyset, &port);
    if (n < 0) {
        return 0;
    }
    const uint8_t d = keyset_direction[n];
    if (d != 0) {
        if (!event_is_playing_back()) {
            set_bits(port, d);
            arm_alarm();
        }
        // Tracked during playback too, so that a key released after playback ends is judged by
        // what is really down.
        keyset_held[keyset - 1][n] = true;
    } else {
        // The centre key has no direction: it drops everything on the port, fire included, and
        // forgets which keys were held.
        if (!event_is_playing_back()) {
            ports.pending[port] = 0;
            arm_alarm();
        }
        std::memset(keyset_held[keyset - 1], 0, sizeof keyset_held[keyset - 1]);
    }
    return 1;
}

// With 4 (left) and 1 (left and down) held, pending is 6; releasing 1 clears only down, because
// held[4] keeps left, and 4 remains. Straight keys and fire clear just their own bit.
int joystick_keyset_key_up(int code, int keyset)
{
    int port;
    const int n = find_key(code, keyset, &port);
    if (n < 0) {
        return 0;
    }
    const bool *held = keyset_held[keyset - 1];
    uint8_t bits = keyset_direction[n];
    // A diagonal leaves the straight directions whose own keys are still held.
    switch (n) {
    case 1:
        bits = static_cast<uint8_t>((held[4] ? 0 : JOYSTICK_LEFT) | (held[2] ? 0 : JOYSTICK_DOWN));
        break;
    case 3:
        bits = static_cast<uint8_t>((held[2] ? 0 : JOYSTICK_DOWN) | (held[6] ? 0 : JOYSTICK_RIGHT));
        break;
    case 7:
        bits = static_cast<uint8_t>((held[4] ? 0 : JOYSTICK_LEFT) | (held[8] ? 0 : JOYSTICK_UP));
        break;
    case 9:
        bits = static_cast<uint8_t>((held[8] ? 0 : JOYSTICK_UP) | (held[6] ? 0 : JOYSTICK_RIGHT));
        break;
    default:
        break;
    }
    if (!event_is_playing_back()) {
        ports.pending[port] &= static_cast<uint8_t>(~bits);
        arm_alarm();
    }
    keyset_held[keyset - 1][n] = false;
    return 1;
}

// Only the held flags are cleared; the port bytes keep their bits.
void joystick_keyset_release_all() { std::memset(keyset_held, 0, sizeof keyset_held); }

void joystick_keyset_assign_key(int keyset, int number, int code)
{
    if ((keyset == 1 || keyset == 2) && number >= 0 && number < KEYSET_KEYS) {
        keyset_keys[keyset - 1][number] = code;
    }
}

int joystick_keyset_get_key(int keyset, int number)
{
    if ((keyset == 1 || keyset == 2) && number >= 0 && number < KEYSET_KEYS) {
        return keyset_keys[keyset - 1][number];
    }
    return -1;
}

void joystick_keyset_unassign_all()
{
    for (auto &set : keyset_keys) {
        for (int &code : set) {
            code = -1;
        }
    }
    joystick_keyset_release_all();
}

// An invalid port is stored as 0, which find_key refuses, so the keyset is switched off.
void joystick_keyset_set_port(int keyset, int port)
{
    if (keyset == 1 || keyset == 2) {
        keyset_port[keyset - 1] = valid_port(port) ? port : 0;
    }
}

// The data must hold a full live array, as the alarm records it. Pending is overwritten as well,
// or an alarm still armed would bring the older state back.
void joystick_event_playback(CLOCK, const void *data)
{
    std::memcpy(ports.live, data, sizeof ports.live);
    std::memcpy(ports.pending, data, sizeof ports.pending);
    ui_show_joystick_state(ports.live);
}

namespace {

// "JOYSTICK": the three bytes of the live ports. Reading takes all three or
// none.
int snapshot_fields(snapshot_io &io)
{
    // The local copy is the source when writing and a buffer when reading, so a failed read never
    // touches the live ports.
    uint8_t live[3];
    std::memcpy(live, ports.live, sizeof live);
    io.bytes(live);
    if (io.reading() && io.ok()) {
        std::memcpy(ports.live, live, sizeof live);
    }
    return io.close();
}

}  // namespace

int joystick_snapshot_write(snapshot *s)
{
    auto io = snapshot_io::create(s, "JOYSTICK", 1, 0);
    return snapshot_fields(io);
}

// Any version; without the module the ports stay as they are.
int joystick_snapshot_read(snapshot *s)
{
    auto io = snapshot_io::open(s, "JOYSTICK");
    return io.missing() ? 0 : snapshot_fields(io);
}

int mouse_resources_init()
{
    if (resource_register_table(mouse_resources) < 0) {
        return -1;
    }
    return hostmouse_register_resources();
}

int mouse_cmdline_options_init()
{
    if (cmdline_register_table(mouse_options) < 0) {
        return -1;
    }
    return hostmouse_register_options();
}

void mouse_init() { hostmouse_init(); }

void mouse_button_left(int pressed)
{
    if (pressed) {
        joystick_port_set_bits(mouse_port, JOYSTICK_FIRE);
    } else {
        // Keeps every bit but 4, the fire line that the left button drives.
        joystick_port_clear_bits(mouse_port, 0xEF);
    }
}

void mouse_button_right(int pressed)
{
    if (pressed) {
        // The right button drives the up line, so pressing it also releases down.
        joystick_port_set_bits(mouse_port, JOYSTICK_UP);
    } else {
        joystick_port_clear_bits(mouse_port, 0xFE);
    }
}

int mouse_is_enabled() { return mouse_enabled ? 1 : 0; }
// With the mouse disabled both axes read $FF and the host mouse is not asked.
uint8_t mouse_get_x() { return mouse_enabled ? hostmouse_get_x() : 0xFF; }
uint8_t mouse_get_y() { return mouse_enabled ? hostmouse_get_y() : 0xFF; }
