// The keyboard matrix, its delayed application, and the keymap files that
// map host key codes to matrix positions, keysets and the special keys.
#include "c64/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "services/hostinput.h"

namespace {

constexpr int EVENT_KEYBOARD_MATRIX = 1;
constexpr int EVENT_KEYBOARD_RESTORE = 2;
constexpr size_t KEYMAP_INITIAL_ROOM = 149;
// Longest keymap line kept; the rest of a longer line is dropped.
constexpr int KEYMAP_LINE_MAX = 998;

// Both shifts stay at row 0, column 0 until a "!LSHIFT" or "!RSHIFT" line moves them. "!CLEAR"
// leaves them where they are.
struct shift_position {
    int row = 0;
    int column = 0;
};

// Everything the keyboard keeps between calls, as at start-up until the
// init; keyboard_shutdown puts it back so.
struct keyboard_state {
    keyboard_matrix pending;  // written by host key handling
    keyboard_matrix live;     // what CIA1, snapshots and events see
    std::vector<keymap_entry> keymap;
    // Capacity asked for in keymap, counted with the end marker, so it stays above the number of
    // entries.
    size_t keymap_room = KEYMAP_INITIAL_ROOM;
    shift_position left_shift;
    shift_position right_shift;
    int vshift = 0;  // 0 none, 1 the right shift, 2 the left shift
    // These three flags tell which shifts the host holds. They are kept apart from the matrix
    // because an unshifted key may lift a shift there while the host still holds it; key-up
    // presses it again from the flags.
    bool virtual_shift_down = false;
    bool left_shift_down = false;
    bool right_shift_down = false;
    // -1 stands for no key, here and in the two fields below, so code -1 has to be ruled out
    // before comparing against them.
    int restore_keys[2] = {-1, -1};
    int key_4080 = -1;
    int key_caps = -1;
    keyboard_key_callback callback_4080 = nullptr;
    keyboard_key_callback callback_caps = nullptr;
    alarm_t *alarm = nullptr;
    log_channel log = LOG_DEFAULT;
    // Until this is set, the resource setters only store their values and load no file.
    bool initialised = false;
    keyboard_matrix_hook matrix_hook = nullptr;
};
// The two matrices have no initialisers of their own. They start at zero because this object is
// static, and the "= {}" in keyboard_shutdown zeroes them again.
keyboard_state kbd;

// The key values live apart from the state: the registry points at them
// from the keys' registration to their release.
int keymap_index;
// Index 0 is the symbolic file and 1 the positional one, the same numbering as keymap_index. The
// strings are heap copies, released in keyboard_resources_shutdown.
char *keymap_files[2];

bool in_matrix(int row, int column)
{
    return row >= 0 && row < KBD_ROWS && column >= 0 && column < KBD_COLS;
}

// Positions outside the 16 x 8 matrix are ignored, whichever path they come
// from: a keymap line, a shift position or a direct caller.
void matrix_set(keyboard_matrix &m, int row, int column, bool pressed)
{
    if (!in_matrix(row, column)) {
        return;
    }
    if (pressed) {
        m.rows[row] |= 1u << column;
        m.columns[column] |= 1u << row;
    } else {
        m.rows[row] &= ~(1u << column);
        m.columns[column] &= ~(1u << row);
    }
}

void matrix_set(keyboard_matrix &m, const shift_position &p, bool pressed)
{
    matrix_set(m, p.row, p.column, pressed);
}

// Publishes the whole pending matrix, not just the last change. The hook runs after the copy, so
// it sees the new rows. No event is recorded here; that is left to the alarm, which lets playback
// use this function without recording its own input again.
void make_live()
{
    std::memcpy(kbd.live.columns, kbd.pending.columns, sizeof kbd.live.columns);
    std::memcpy(kbd.live.rows, kbd.pending.rows, sizeof kbd.live.rows);
    if (kbd.matrix_hook != nullptr) {
        kbd.matrix_hook(kbd.live.rows);
    }
}

// Alarm handler for delayed changes. It takes the alarm off first, so one arming gives one update,
// then publishes and records the rows. Changes gathered since the last update go out together as
// one event.
void keyboard_alarm_fired(int, void *)
{
    alarm_unset(kbd.alarm);
    make_live();
    event_record(EVENT_KEYBOARD_MATRIX, kbd.live.rows, sizeof kbd.live.rows);
}

// Before keyboard_init there is no alarm; a change then stays pending until something else calls
// make_live. A further change while the alarm is set draws a new random delay from the current
// clock.
void arm_alarm()
{
    if (kbd.alarm != nullptr) {
        alarm_set(kbd.alarm, maincpu_clk + static_cast<CLOCK>(std::rand() & 0x3FFF));
    }
}

// A linear search that yields at most one match, since keymap_add keeps codes unique. The pointer
// goes stale once the table is changed.
keymap_entry *find_entry(int code)
{
    for (auto &e : kbd.keymap) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

// A second line for the same code overwrites the first in place, which is what lets a keymap file
// patch the current map.
void keymap_add(int code, int row, int column, int flags)
{
    if (keymap_entry *e = find_entry(code)) {
        *e = {code, row, column, flags};
        return;
    }
    // The table keeps room for its end marker; it grows by half when full.
    if (kbd.keymap.size() + 1 >= kbd.keymap_room) {
        kbd.keymap_room += kbd.keymap_room / 2;
    }
    kbd.keymap.reserve(kbd.keymap_room);
    kbd.keymap.push_back({code, row, column, flags});
}

// The last entry moves into the gap, so the order of the table is not kept. One removal is enough
// because a code occurs once. An unknown code changes nothing.
void keymap_undef(int code)
{
    for (size_t i = 0; i < kbd.keymap.size(); i++) {
        if (kbd.keymap[i].code == code) {
            kbd.keymap[i] = kbd.keymap.back();
            kbd.keymap.pop_back();
            return;
        }
    }
}

// Drops the matrix entries only. Restore keys, the 40/80 and CAPS keys, the keysets and the shift
// settings survive; keymap_clear_all is the one that resets most of those.
void keymap_new_table()
{
    kbd.keymap.clear();
    kbd.keymap.shrink_to_fit();
    kbd.keymap_room = KEYMAP_INITIAL_ROOM;
    kbd.keymap.reserve(kbd.keymap_room);
}

void keymap_clear_all()
{
    keymap_new_table();
    kbd.restore_keys[0] = kbd.restore_keys[1] = -1;
    kbd.key_4080 = -1;
    kbd.key_caps = -1;
    joystick_keyset_unassign_all();
    kbd.vshift = 0;
}

// The next token of rest split at any of the separators, terminated in
// place; nullptr when only separators are left.
char *next_token(char *&rest, const char *separators)
{
    // With the separators blank, tab and comma, "  7, 1" gives "7" and leaves rest at " 1"; the
    // next call gives "1".
    rest += std::strspn(rest, separators);
    if (*rest == '\0') {
        return nullptr;
    }
    char *token = rest;
    rest += std::strcspn(rest, separators);
    // At the end of the string rest stays on the terminator, so a further call returns nullptr
    // instead of running past the buffer.
    if (*rest != '\0') {
        *rest++ = '\0';
    }
    return token;
}

// A decimal number token; false when there is none.
bool next_number(char *&rest, const char *separators, int *value)
{
    // On false, *value is left unwritten, so callers must test the result before using it. A token
    // without leading digits still counts and gives 0.
    char *token = next_token(rest, separators);
    if (token == nullptr) {
        return false;
    }
    *value = static_cast<int>(std::strtol(token, nullptr, 10));
    return true;
}

// Declared ahead because the two call each other: load_file hands "!" lines to parse_keyword,
// which calls load_file again for "!INCLUDE".
int load_file(const char *name);

// Carries out one "!" line, cutting it up in place. The argument must start at the "!". An unknown
// keyword is passed over without a message.
void parse_keyword(char *line)
{
    // The keyword follows the "!" directly, up to a blank, tab or colon.
    char *keyword = line + 1;
    char *rest = keyword + std::strcspn(keyword, " \t:");
    if (*rest != '\0') {
        *rest++ = '\0';
    }
    if (std::strcmp(keyword, "LSHIFT") == 0 || std::strcmp(keyword, "RSHIFT") == 0) {
        shift_position &p = keyword[0] == 'L' ? kbd.left_shift : kbd.right_shift;
        int row;
        int column;
        // The row is stored before the column is looked for, so "!LSHIFT 7" alone changes the row
        // and keeps the old column.
        if (next_number(rest, " \t,", &row)) {
            p.row = row;
            if (next_number(rest, " \t,", &column)) {
                p.column = column;
            }
        }
    } else if (std::strcmp(keyword, "VSHIFT") == 0) {
        const char *word = next_token(rest, " \t,\r");
        if (word != nullptr && std::strcmp(word, "RSHIFT") == 0) {
            kbd.vshift = 1;
        } else if (word != nullptr && std::strcmp(word, "LSHIFT") == 0) {
            kbd.vshift = 2;
        } else {
            // A missing or unknown word turns the virtual shift off; entries flagged 1 then press
            // no shift of their own.
            kbd.vshift = 0;
        }
    } else if (std::strcmp(keyword, "CLEAR") == 0) {
        keymap_clear_all();
    } else if (std::strcmp(keyword, "INCLUDE") == 0) {
        const char *name = next_token(rest, " \t");
        if (name != nullptr) {
            // The included file is read to its end here, before the next line of the current one,
            // so later lines override what it set. The result is dropped: a file that cannot be
            // opened does not stop the outer one.
            load_file(name);
        }
    } else if (std::strcmp(keyword, "UNDEF") == 0) {
        const char *key = next_token(rest, " \t");
        if (key != nullptr) {
            keymap_undef(hostkbd_parse_key_code(key));
        }
    }
    // Reached after any "!" line, including an unknown one, so keyset keys held during a load are
    // let go.
    joystick_keyset_release_all();
}

// Handles "key row column flags". A row of 0 or more makes a matrix entry; negative rows assign
// special keys and need no flags. Lines with too few numbers are dropped silently, while an
// unknown key or a bad negative row is logged.
void parse_key_line(char *line)
{
    char *rest = line;
    char *key = next_token(rest, " \t:");
    if (key == nullptr) {
        return;
    }
    const int code = hostkbd_parse_key_code(key);
    if (code < 0) {
        log_print_error(kbd.log, "Could not find key `%s'!", key);
        return;
    }
    // 0 ends the table, so it can never be an entry.
    if (code == 0) {
        return;
    }
    int row;
    int column;
    if (!next_number(rest, " \t,", &row) || !next_number(rest, " \t,", &column)) {
        return;
    }
    // The upper bounds are not tested here: an entry such as row 20 is stored, and matrix_set
    // ignores it when the key is pressed.
    if (row >= 0) {
        int flags;
        if (next_number(rest, " \t,", &flags)) {
            keymap_add(code, row, column, flags);
        }
        return;
    }
    if ((row == -1 || row == -2) && column >= 0 && column <= 9) {
        // Negating the row gives the keyset: "-2 5" assigns key number 5 of keyset 2.
        joystick_keyset_assign_key(-row, column, code);
    } else if (row == -3 && (column == 0 || column == 1)) {
        kbd.restore_keys[column] = code;
    } else if (row == -4 && column == 0) {
        kbd.key_4080 = code;
    } else if (row == -4 && column == 1) {
        kbd.key_caps = code;
    } else {
        log_print_error(kbd.log, "Bad row/column value (%d/%d) for keysym `%s'.", row, column, key);
    }
}

// Applies a file line by line on top of the current map. Returns -1 only when the file cannot be
// opened; bad lines are skipped and do not change the result.
int load_file(const char *name)
{
    std::string path;
    FILE *f = sysfile_open(name, &path, "r");
    if (f == nullptr) {
        return -1;
    }
    log_print_message(kbd.log, "Loading keymap `%s'.", path.c_str());
    // Room for 998 characters, the newline and the terminator, so a line of the greatest length
    // still fits in one read.
    char buffer[KEYMAP_LINE_MAX + 2];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        size_t n = std::strlen(buffer);
        // No newline in the buffer means either an overlong line or a last line without one. The
        // end-of-file test tells them apart.
        if (n > 0 && buffer[n - 1] != '\n' && !std::feof(f)) {
            // An overlong line: its tail is no line of its own.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) {
            buffer[--n] = '\0';
        }
        // Without a newline fgets can deliver 999 characters; the last is cut here to keep the
        // limit of 998.
        if (n > KEYMAP_LINE_MAX) {
            buffer[KEYMAP_LINE_MAX] = '\0';
        }
        char *p = buffer;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        if (*p == '\0' || *p == '#') {
            continue;
        }
        if (*p == '!') {
            parse_keyword(p);
        } else {
            parse_key_line(p);
        }
    }
    std::fclose(f);
    return 0;
}

// Before the init the value is only stored, and keyboard_init loads the file. Afterwards the
// entries are dropped and the file is read at once; keymap_index changes only when that succeeds.
int set_keymap_index(int value, int)
{
    if (value != 0 && value != 1) {
        return -1;
    }
    if (!kbd.initialised) {
        keymap_index = value;
        return 0;
    }
    keymap_new_table();
    const char *name = keymap_files[value];
    if (name == nullptr || load_file(name) < 0) {
        log_print_error(kbd.log, "Cannot load keymap `%s'.", name != nullptr ? name : "(null)");
        return -1;
    }
    keymap_index = value;
    return 0;
}

int set_keymap_file(const char *value, int param)
{
    // Must be worked out before the copy below replaces the old name. It spares a reload when the
    // same name is set again.
    const bool changed = keymap_files[param] == nullptr || value == nullptr ||
                         std::strcmp(keymap_files[param], value) != 0;
    str_assign_copy(&keymap_files[param], value);
    // Only the file in use is reloaded; a new name for the other one waits until the index selects
    // it.
    if (changed && kbd.initialised && keymap_index == param) {
        return set_keymap_index(param, 0);
    }
    return 0;
}

const resource_declaration resources[] = {
    resource_int("KeymapIndex", 1, &keymap_index, set_keymap_index),
    resource_string("KeymapSymFile", "win_sym.tkm", &keymap_files[0], set_keymap_file, 0),
    resource_string("KeymapPosFile", "win_pos.tkm", &keymap_files[1], set_keymap_file, 1),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-keymap", "KeymapIndex", "<number>",
                    "Specify index of keymap file (0=symbol, 1=positional)"),
    cmdline_set_arg("-symkeymap", "KeymapSymFile", "<name>",
                    "Specify name of symbolic keymap file"),
    cmdline_set_arg("-poskeymap", "KeymapPosFile", "<name>",
                    "Specify name of positional keymap file"),
    CMDLINE_END,
};

bool is_restore_key(int code)
{
    return code != -1 && (code == kbd.restore_keys[0] || code == kbd.restore_keys[1]);
}

// RESTORE is not part of the matrix: it acts at once, without the alarm, and has an event type of
// its own.
void restore_key(int pressed)
{
    c64_restore_key_hook(pressed);
    const int32_t state = pressed;
    event_record(EVENT_KEYBOARD_RESTORE, &state, sizeof state);
}

// Only presses, never releases. The virtual shift lands on the right shift when vshift is 1 and on
// the left when it is 2.
void press_shifts()
{
    if (kbd.left_shift_down || (kbd.virtual_shift_down && kbd.vshift == 2)) {
        matrix_set(kbd.pending, kbd.left_shift, true);
    }
    if (kbd.right_shift_down || (kbd.virtual_shift_down && kbd.vshift == 1)) {
        matrix_set(kbd.pending, kbd.right_shift, true);
    }
}

}  // namespace

int keyboard_resources_init() { return resource_register_table(resources); }

void keyboard_resources_shutdown()
{
    for (auto &name : keymap_files) {
        mem_free(name);
        name = nullptr;
    }
}

int keyboard_cmdline_options_init() { return cmdline_register_table(options); }

// The order matters: the log channel must exist before a load reports to it, the keysets are
// emptied before the keymap fills them, and initialised must be true or set_keymap_index would
// merely store the number. A failed load does not stop the init.
void keyboard_init()
{
    kbd.log = log_open_channel("Keyboard");
    kbd.alarm = alarm_create(maincpu_alarm_context, "Keyboard", keyboard_alarm_fired, nullptr);
    joystick_keyset_unassign_all();
    hostkbd_init();
    kbd.initialised = true;
    set_keymap_index(keymap_index, 0);
}

void keyboard_shutdown()
{
    if (kbd.alarm != nullptr && maincpu_alarm_context != nullptr) {
        alarm_destroy(kbd.alarm);
    }
    // This also drops the matrix hook and both key callbacks, so they have to be set again after
    // another init.
    kbd = {};
}

// Tries the uses of a key in fixed order: RESTORE, 40/80, CAPS, keyset 1, keyset 2, then the
// matrix. The first match ends the search, so a key assigned to a keyset does not reach the
// matrix. During playback host keys are ignored, leaving the matrix to the recorded events.
void keyboard_host_key_down(int code)
{
    if (event_is_playing_back()) {
        return;
    }
    if (is_restore_key(code)) {
        restore_key(1);
        return;
    }
    if (code != -1 && code == kbd.key_4080) {
        if (kbd.callback_4080 != nullptr) {
            kbd.callback_4080();
        }
        return;
    }
    if (code != -1 && code == kbd.key_caps) {
        if (kbd.callback_caps != nullptr) {
            kbd.callback_caps();
        }
        return;
    }
    if (joystick_keyset_key_down(code, 1) || joystick_keyset_key_down(code, 2)) {
        return;
    }
    const keymap_entry *e = find_entry(code);
    if (e == nullptr || code == 0) {
        return;
    }
    const int flags = e->shift_flags;
    // An unshifted key lifts both shifts in the matrix but keeps the held flags. With left shift
    // held, pressing an entry flagged 0 clears the left shift position; releasing it finds
    // left_shift_down still true and presses the shift again.
    if (flags == KBD_SHIFT_NONE || (flags & KBD_SHIFT_DESHIFT)) {
        matrix_set(kbd.pending, kbd.left_shift, false);
        matrix_set(kbd.pending, kbd.right_shift, false);
    } else {
        if (flags & KBD_SHIFT_VIRTUAL) {
            kbd.virtual_shift_down = true;
        }
        if (flags & KBD_SHIFT_LEFT) {
            kbd.left_shift_down = true;
        }
        if (flags & KBD_SHIFT_RIGHT) {
            kbd.right_shift_down = true;
        }
        press_shifts();
    }
    // Comes after the shift handling, so an entry that sits on a shift position itself ends up
    // pressed.
    matrix_set(kbd.pending, e->row, e->column, true);
    arm_alarm();
}

// Mirrors the key-down path, except that the 40/80 and CAPS keys act on the press alone. Both
// shift positions are worked out afresh from the flags, which brings back a shift lifted by an
// unshifted key.
void keyboard_host_key_up(int code)
{
    if (event_is_playing_back()) {
        return;
    }
    if (is_restore_key(code)) {
        restore_key(0);
        return;
    }
    if (joystick_keyset_key_up(code, 1) || joystick_keyset_key_up(code, 2)) {
        return;
    }
    const keymap_entry *e = find_entry(code);
    if (e == nullptr || code == 0) {
        return;
    }
    const int flags = e->shift_flags;
    if (flags & KBD_SHIFT_VIRTUAL) {
        kbd.virtual_shift_down = false;
    }
    if (flags & KBD_SHIFT_LEFT) {
        kbd.left_shift_down = false;
    }
    if (flags & KBD_SHIFT_RIGHT) {
        kbd.right_shift_down = false;
    }
    matrix_set(kbd.pending, kbd.right_shift,
               kbd.right_shift_down || (kbd.virtual_shift_down && kbd.vshift == 1));
    matrix_set(kbd.pending, kbd.left_shift,
               kbd.left_shift_down || (kbd.virtual_shift_down && kbd.vshift == 2));
    matrix_set(kbd.pending, e->row, e->column, false);
    arm_alarm();
}

// Expects the 64 bytes of rows in data and rebuilds the columns from them: bit 3 of rows[2]
// becomes bit 2 of columns[3]. The pending copy is filled first, so later changes build on the
// played-back state.
void keyboard_event_playback(CLOCK, const void *data)
{
    std::memcpy(kbd.pending.rows, data, sizeof kbd.pending.rows);
    std::memset(kbd.pending.columns, 0, sizeof kbd.pending.columns);
    for (int row = 0; row < KBD_ROWS; row++) {
        for (int column = 0; column < KBD_COLS; column++) {
            if (kbd.pending.rows[row] & (1u << column)) {
                kbd.pending.columns[column] |= 1u << row;
            }
        }
    }
    make_live();
}

void keyboard_restore_event_playback(CLOCK, const void *data)
{
    int32_t state;
    std::memcpy(&state, data, sizeof state);
    // Calls the hook directly instead of restore_key, which would record the event a second time.
    c64_restore_key_hook(state);
}

void keyboard_clear_matrix()
{
    kbd.pending = {};
    kbd.live = {};
}

// An alarm already set is not taken off; when it fires it publishes the emptied matrix plus
// whatever was pressed since.
void keyboard_clear_all()
{
    if (event_is_playing_back()) {
        return;
    }
    keyboard_clear_matrix();
    joystick_clear_all();
    kbd.virtual_shift_down = kbd.left_shift_down = kbd.right_shift_down = false;
    joystick_keyset_release_all();
}

int keyboard_set_key_delayed(int row, int column, int pressed)
{
    if (!in_matrix(row, column)) {
        return -1;
    }
    matrix_set(kbd.pending, row, column, pressed != 0);
    arm_alarm();
    return 0;
}

// Host changes still waiting for the alarm go live with this one, because make_live copies the
// whole pending matrix.
void keyboard_set_key_now(int row, int column, int pressed)
{
    if (!in_matrix(row, column)) {
        return;
    }
    matrix_set(kbd.pending, row, column, pressed != 0);
    make_live();
}

void keyboard_set_matrix_hook(keyboard_matrix_hook hook) { kbd.matrix_hook = hook; }
void keyboard_set_4080_key_callback(keyboard_key_callback callback)
{
    kbd.callback_4080 = callback;
}
void keyboard_set_caps_key_callback(keyboard_key_callback callback)
{
    kbd.callback_caps = callback;
}

int keyboard_keymap_load_file(const char *name) { return name != nullptr ? load_file(name) : -1; }

// Writes the current map in the form load_file reads. The leading "!CLEAR" makes such a file
// replace the map it is loaded over instead of patching it.
int keyboard_keymap_write_file(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    FILE *f = std::fopen(name, "w");
    if (f == nullptr) {
        return -1;
    }
    static const char *const header[] = {
        "# TAVO keyboard mapping file",
        "#",
        "# A Keyboard map is read in as patch to the current map.",
        "#",
        "# File format:",
        "# - comment lines start with '#'",
        "# - keyword lines start with '!keyword'",
        "# - normal line has 'keysym/scancode row column shiftflag'",
        "#",
        "# Keywords and their lines are:",
        "# '!CLEAR'               clear whole table",
        "# '!INCLUDE filename'    read file as mapping file",
        "# '!LSHIFT row col'      left shift keyboard row/column",
        "# '!RSHIFT row col'      right shift keyboard row/column",
        "# '!VSHIFT shiftkey'     virtual shift key (RSHIFT or LSHIFT)",
        "# '!UNDEF keysym'        remove keysym from table",
        "#",
        "# Shiftflag can have the values:",
        "# 0      key is not shifted for this keysym",
        "# 1      key is shifted for this keysym",
        "# 2      left shift",
        "# 4      right shift",
        "# 8      key can be shifted or not with this keysym",
        "#",
        "# Negative row values:",
        "# 'keysym -1 n' joystick #1, direction n",
        "# 'keysym -2 n' joystick #2, direction n",
        "# 'keysym -3 0' first RESTORE key",
        "# 'keysym -3 1' second RESTORE key",
        "# 'keysym -4 0' 40/80 column key",
        "# 'keysym -4 1' CAPS (ASCII/DIN) key",
        "#",
    };
    for (const char *line : header) {
        std::fprintf(f, "%s\n", line);
    }
    // The shift positions are written even when unchanged, since "!CLEAR" does not reset them.
    // VSHIFT can be left out when it is 0, the value "!CLEAR" gives it.
    std::fprintf(f, "\n!CLEAR\n!LSHIFT %d %d\n!RSHIFT %d %d\n", kbd.left_shift.row,
                 kbd.left_shift.column, kbd.right_shift.row, kbd.right_shift.column);
    if (kbd.vshift != 0) {
        std::fprintf(f, "!VSHIFT %s\n", kbd.vshift == 1 ? "RSHIFT" : "LSHIFT");
    }
    std::fprintf(f, "\n");
    for (const auto &e : kbd.keymap) {
        std::fprintf(f, "%s %d %d %d\n", hostkbd_key_code_text(e.code).c_str(), e.row, e.column,
                     e.shift_flags);
    }
    std::fprintf(f, "\n");
    for (int set = 1; set <= 2; set++) {
        bool any = false;
        for (int n = 0; n < 10; n++) {
            any = any || joystick_keyset_get_key(set, n) != -1;
        }
        if (!any) {
            continue;
        }
        std::fprintf(f, "#\n# Joystick %d\n#\n", set);
        for (int n = 0; n < 10; n++) {
            const int code = joystick_keyset_get_key(set, n);
            if (code != -1) {
                // The minus sign is part of the format: key number 3 of keyset 2 is written as "-2
                // 3", which parse_key_line turns back into keyset 2.
                std::fprintf(f, "%s -%d %d\n", hostkbd_key_code_text(code).c_str(), set, n);
            }
        }
        std::fprintf(f, "\n");
    }
    if (kbd.restore_keys[0] != -1 || kbd.restore_keys[1] != -1) {
        std::fprintf(f, "#\n# Restore key mappings\n#\n");
        for (int n = 0; n < 2; n++) {
            if (kbd.restore_keys[n] != -1) {
                std::fprintf(f, "%s -3 %d\n", hostkbd_key_code_text(kbd.restore_keys[n]).c_str(),
                             n);
            }
        }
        std::fprintf(f, "\n");
    }
    if (kbd.key_4080 != -1) {
        std::fprintf(f, "#\n# 40/80 column key mapping\n#\n%s -4 0\n\n",
                     hostkbd_key_code_text(kbd.key_4080).c_str());
    }
    if (kbd.key_caps != -1) {
        std::fprintf(f, "#\n# CAPS (ASCII/DIN) key mapping\n#\n%s -4 1\n\n",
                     hostkbd_key_code_text(kbd.key_caps).c_str());
    }
    // The error flag must be read before fclose ends the stream. The close is tested too, since
    // buffered output may fail only when it is flushed there.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

namespace {

// "KEYBOARD": the live matrix, rows then columns. Reading takes a complete
// matrix or nothing.
int snapshot_fields(snapshot_io &io)
{
    // Starting from the live matrix lets the same calls serve both directions: writing sends this
    // copy out, reading overwrites it. A successful read changes the live matrix only and does not
    // call the hook.
    keyboard_matrix m = kbd.live;
    io.dwords(m.rows).dwords(m.columns);
    if (io.reading() && io.ok()) {
        kbd.live = m;
    }
    return io.close();
}

}  // namespace

int keyboard_snapshot_write(snapshot *s)
{
    auto io = snapshot_io::create(s, "KEYBOARD", 1, 0);
    return snapshot_fields(io);
}

// Any version; without the module the matrix stays as it is.
int keyboard_snapshot_read(snapshot *s)
{
    auto io = snapshot_io::open(s, "KEYBOARD");
    return io.missing() ? 0 : snapshot_fields(io);
}

// The reference stays valid for the whole run, but what it shows changes with each make_live,
// clear or snapshot read.
const keyboard_matrix &keyboard_live_matrix() { return kbd.live; }
