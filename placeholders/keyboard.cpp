// Until the keyboard exists: no key is ever pressed.
#include "c64/keyboard.h"

namespace {
// Holds one zeroed matrix that nothing here writes; key events, playback and clears leave it
// alone, and keyboard_live_matrix lends it out read-only.
keyboard_matrix none = {};
}

int keyboard_resources_init() { return 0; }
void keyboard_resources_shutdown() {}
int keyboard_cmdline_options_init() { return 0; }
void keyboard_init() {}
void keyboard_shutdown() {}
void keyboard_host_key_down(int) {}
void keyboard_host_key_up(int) {}
void keyboard_event_playback(CLOCK, const void *) {}
void keyboard_restore_event_playback(CLOCK, const void *) {}
void keyboard_clear_matrix() {}
void keyboard_clear_all() {}
// The -1 tells the caller that no key was queued; keyboard_set_key_now drops its key without a
// sign.
int keyboard_set_key_delayed(int, int, int) { return -1; }
void keyboard_set_key_now(int, int, int) {}
// The hook is not kept, so it is never called; the two key callbacks below are dropped likewise.
void keyboard_set_matrix_hook(keyboard_matrix_hook) {}
void keyboard_set_4080_key_callback(keyboard_key_callback) {}
void keyboard_set_caps_key_callback(keyboard_key_callback) {}
int keyboard_keymap_write_file(const char *) { return -1; }
int keyboard_keymap_load_file(const char *) { return -1; }
int keyboard_snapshot_write(snapshot *) { return 0; }
int keyboard_snapshot_read(snapshot *) { return 0; }
// The matrix has static storage, so the reference stays valid for the whole run.
const keyboard_matrix &keyboard_live_matrix() { return none; }
