// The C64 keyboard matrix as CIA1 scans it, fed by host keys through a
// keymap file. A host key change goes into a pending matrix; the alarm
// "Keyboard" makes it live 0 to 16383 cycles later.
#pragma once

#include <cstdint>

#include "core/types.h"

struct snapshot;

constexpr int KBD_ROWS = 16;
constexpr int KBD_COLS = 8;

// Kept pending and live; both views change together.
struct keyboard_matrix {
    uint32_t rows[KBD_ROWS];     // bit c of word r: key at row r, column c pressed
    uint32_t columns[KBD_COLS];  // bit r of word c: the same, transposed
};

struct keymap_entry {
    int code;  // host key code; 0 ends the table
    int row;
    int column;
    int shift_flags;
};

// Shift flags of a keymap entry.
constexpr int KBD_SHIFT_NONE = 0;
constexpr int KBD_SHIFT_VIRTUAL = 1;
constexpr int KBD_SHIFT_LEFT = 2;
constexpr int KBD_SHIFT_RIGHT = 4;
constexpr int KBD_SHIFT_ALLOW = 8;
constexpr int KBD_SHIFT_DESHIFT = 16;

using keyboard_matrix_hook = void (*)(const uint32_t *rows);
using keyboard_key_callback = void (*)();

// "KeymapIndex", "KeymapSymFile", "KeymapPosFile" and their options.
int keyboard_resources_init();
void keyboard_resources_shutdown();
int keyboard_cmdline_options_init();

// After the configuration is read: log channel, alarm, host keyboard, then
// the keymap "KeymapIndex" names.
void keyboard_init();
void keyboard_shutdown();

void keyboard_host_key_down(int code);
void keyboard_host_key_up(int code);

// Event types 1 (the 64 bytes of live rows) and 2 (32-bit int, 1 pressed).
void keyboard_event_playback(CLOCK offset, const void *data);
void keyboard_restore_event_playback(CLOCK offset, const void *data);

// Releases every key in both copies; records nothing, calls no hook.
void keyboard_clear_matrix();
// Unless a playback runs: every key, both control ports, the held shift
// flags and the keysets' held keys.
void keyboard_clear_all();
// One pending position, made live by the alarm like a host key; -1 for a
// position outside the matrix.
int keyboard_set_key_delayed(int row, int column, int pressed);
// The same, then live at once with the matrix hook called; no event.
void keyboard_set_key_now(int row, int column, int pressed);

void keyboard_set_matrix_hook(keyboard_matrix_hook hook);
void keyboard_set_4080_key_callback(keyboard_key_callback callback);
void keyboard_set_caps_key_callback(keyboard_key_callback callback);

// -1 for a NULL name or a file that cannot be created, else 0.
int keyboard_keymap_write_file(const char *name);
// Loads a keymap file as a patch on the current map; -1 when it cannot be
// opened.
int keyboard_keymap_load_file(const char *name);

// The "KEYBOARD" module: the live matrix.
int keyboard_snapshot_write(snapshot *s);
int keyboard_snapshot_read(snapshot *s);

// The live matrix, for CIA1's scan.
const keyboard_matrix &keyboard_live_matrix();
