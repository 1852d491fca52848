/*
 * Loads and starts a program without the user by typing BASIC commands and watching the screen. An
 * entry point prepares the medium, and arm() then stores the name, asks for a reset and sets the
 * first state. autostart_frame_step waits for the machine to come up and moves through the states
 * as the expected text shows; other text turns the run off. A disk load served by the serial traps
 * is finished by two callbacks, which also put true drive emulation back. autostart_init must come
 * first, since nothing starts while the record is not enabled.
 */
#include "storage/autostart.h"

#include <cstring>
#include <string>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/keybuf.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "drive/drive.h"
#include "services/machine_control.h"
#include "services/platform.h"
#include "storage/attach.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/imagecontents.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeimage.h"
#include "storage/vdrive/vdrive.h"

namespace {

enum autostart_step : int {
    AUTOSTART_IDLE = 0,
    AUTOSTART_OFF = 1,
    AUTOSTART_TAPE_READY = 2,  // wait for "READY." and type LOAD
    AUTOSTART_TAPE_PLAY = 3,   // wait for "PRESS PLAY ON TAPE"
    AUTOSTART_TAPE_RUN = 4,    // wait for "READY." after the load
    AUTOSTART_DISK_READY = 5,  // wait for "READY." and type LOAD
    AUTOSTART_DISK_LOAD = 6,   // the serial traps' callbacks act
    AUTOSTART_SNAPSHOT = 7,    // wait for "READY."
    AUTOSTART_DONE = 8,
};

enum screen_result : int { SCREEN_FOUND = 0, SCREEN_OTHER = 1, SCREEN_NOT_YET = 2 };

constexpr const char TRUE_DRIVE_KEY[] = "DriveTrueEmulation";

struct autostart_record {
    int state;
    int enabled;
    // Main-clock value below which the machine counts as still starting up; 0 at init leaves
    // autostart disabled.
    CLOCK start_delay;
    // Set by arm() and cleared once the clock is seen below start_delay, which shows that the
    // reset has happened.
    int wait_reset;
    // Tells the reset that arm() asked for from one made by others: autostart_reset leaves the run
    // alone while this is set, then clears it.
    int reset_pending;
    // Owned copy. NULL stands for no name, which types as a plain LOAD on tape and as "*" on disk.
    char *program_name;
    int run_mode;
    int switch_true_drive;
    int saved_true_drive;
    // The turn-off has not yet put "DriveTrueEmulation" back: done once per
    // entry into the turned-off state, so that the user can change the key
    // afterwards.
    int restore_true_drive;
    int blink_address;
    int line_address;
    int column_address;
    int line_length_address;
    int fixed_line_length;  // > 0 when the length is not read from memory
    log_channel log = LOG_DEFAULT;
    int log_opened;
};

autostart_record as;

void set_name(const char *name)
{
    mem_free(as.program_name);
    as.program_name = name != nullptr && *name != '\0' ? mem_strdup(name) : nullptr;
}

const char *name_or_star(const char *name) { return name != nullptr ? name : "*"; }

// Switching true drive emulation needs the machine's wish and the key; while
// no module registers the key, the serial traps count as in use.
bool switches_true_drive()
{
    return as.switch_true_drive && resource_get_type(TRUE_DRIVE_KEY) == 0;
}

int true_drive_value()
{
    int value = 0;
    return resource_get_value(TRUE_DRIVE_KEY, &value) == 0 ? value : 0;
}

void set_state(int state)
{
    as.state = state;
    as.restore_true_drive = state == AUTOSTART_OFF;
}

// Logs nothing, so autostart_autodetect can try one kind after another without a "Turned off."
// message for each that fails.
void turn_off_failed_entry()
{
    set_state(AUTOSTART_OFF);
    set_name(nullptr);
}

void turn_off()
{
    turn_off_failed_entry();
    log_print_error(as.log, "Turned off.");
}

// Typed text the buffer refuses is dropped: the screen checks then turn
// autostart off.
void type(const char *text) { keybuf_feed(text); }

void arm(const char *name, int state, int run_mode)
{
    log_print_message(as.log, "Resetting the machine to autostart '%s'",
                      name_or_star(name != nullptr && *name != '\0' ? name : nullptr));
    mem_powerup();
    // Raised before the request, so that autostart_reset finds it set however soon the reset runs
    // and does not cancel the run.
    as.reset_pending = 1;
    set_name(name);
    machine_request_reset(MACHINE_RESET_SOFT);
    set_state(state);
    as.run_mode = run_mode;
    as.wait_reset = 1;
}

void tape_step()
{
    switch (autostart_screen_check("READY.", 0)) {
    case SCREEN_OTHER:
        turn_off();
        return;
    case SCREEN_NOT_YET:
        return;
    default:
        break;
    }
    log_print_message(as.log, "Loading file.");
    if (as.program_name != nullptr) {
        type(str_format("LOAD\"%s\"\r", as.program_name).c_str());
    } else {
        type("LOAD\r");
    }
    // A TAP image needs the deck's play key pressed at the prompt; other images go straight to
    // waiting for the end of the load.
    set_state(tape_image_is_tap() ? AUTOSTART_TAPE_PLAY : AUTOSTART_TAPE_RUN);
    set_name(nullptr);
}

void disk_step()
{
    switch (autostart_screen_check("READY.", 0)) {
    case SCREEN_OTHER:
        // Saved here too because the turn-off is followed, in the same frame step, by writing
        // saved_true_drive back; an older value would change the user's setting.
        as.saved_true_drive = true_drive_value();
        turn_off();
        return;
    case SCREEN_NOT_YET:
        return;
    default:
        break;
    }
    log_print_message(as.log, "Loading program '%s'", name_or_star(as.program_name));
    as.saved_true_drive = true_drive_value();
    bool traps = true;
    if (switches_true_drive()) {
        int virtual_devices = 1;
        resource_get_value("VirtualDevices", &virtual_devices);
        // With virtual devices the serial traps serve the load, so true drive emulation goes off
        // until autostart_load_finished restores it. Without them the true drive does the load: it
        // is switched on and stays on, no callback is set, and RUN is typed ahead below.
        if (virtual_devices) {
            if (as.saved_true_drive) {
                log_print_message(as.log, "Turning true drive emulation off.");
            }
            resource_set_value(TRUE_DRIVE_KEY, 0);
        } else {
            if (!as.saved_true_drive) {
                log_print_message(as.log, "Turning true drive emulation on.");
            }
            resource_set_value(TRUE_DRIVE_KEY, 1);
            traps = false;
        }
        ui_settings_changed();
    }
    type(str_format("LOAD\"%s\",8,1\r", name_or_star(as.program_name)).c_str());
    if (traps) {
        set_state(AUTOSTART_DISK_LOAD);
        c64_serial_set_attention_callback(autostart_disk_attention);
    } else {
        if (as.run_mode == 0) {
            type("RUN\r");
        }
        set_state(AUTOSTART_DONE);
    }
    set_name(nullptr);
}

// Checks that turn autostart off when other text shows.
void check_and_advance(const char *text, int current_line, void (*found)())
{
    const int result = autostart_screen_check(text, current_line);
    if (result == SCREEN_FOUND) {
        found();
    } else if (result == SCREEN_OTHER) {
        turn_off();
    }
}

void tape_play_found()
{
    set_state(AUTOSTART_TAPE_RUN);
    datasette_command(DATASETTE_PLAY);
}

void tape_loaded_found()
{
    if (as.run_mode == 0) {
        log_print_message(as.log, "Starting program.");
        type("RUN\r");
    } else {
        log_print_message(as.log, "Program loaded.");
    }
    set_state(AUTOSTART_DONE);
}

void snapshot_ready_found()
{
    log_print_message(as.log, "Restoring snapshot.");
    // The trap reads program_name later, so unlike the tape and disk steps this one must not clear
    // it.
    interrupt_queue_trap(autostart_snapshot_trap, nullptr);
    set_state(AUTOSTART_DONE);
}

// Unit 8's true drive takes the virtual drive's disk ID, last block and
// buffer, so that its DOS and head agree with what the load read.
void preset_true_drive()
{
    uint8_t id[2] = {0, 0};
    int track = 0, sector = 0;
    uint8_t block[256] = {};
    vdrive_disk_id_get(8, id);
    vdrive_last_block_get(&track, &sector, block);
    drive_context *ctx = drive_contexts[0];
    // The track starts at 0 and disk tracks count from 1, so a lower value means there is no last
    // block to hand over.
    if (ctx == nullptr || ctx->drive == nullptr || ctx->cpu_memory == nullptr || track < 1) {
        return;
    }
    drive_preset_dos_state(id, track, sector, ctx);
    drive_preset_sector_buffer(track, sector, block, ctx);
}

}  // namespace

int autostart_init(CLOCK start_delay, int handle_true_drive, int blink_mode_address,
                   int screen_line_address, int cursor_column_address, int line_length_address)
{
    const log_channel log = as.log;
    const int opened = as.log_opened;
    // The name must be freed before the record is cleared, or its only pointer is lost. The log
    // channel is carried across, so a second init reuses it instead of opening another.
    mem_free(as.program_name);
    as = {};
    as.log = opened ? log : log_open_channel("AUTOSTART");
    as.log_opened = 1;
    as.enabled = start_delay != 0;
    as.start_delay = start_delay;
    as.switch_true_drive = handle_true_drive;
    as.blink_address = blink_mode_address;
    as.line_address = screen_line_address;
    as.column_address = cursor_column_address;
    as.line_length_address = line_length_address;
    // A negative address carries the length itself: -40 gives a fixed line of 40 columns, and no
    // address is read for it.
    as.fixed_line_length = line_length_address < 0 ? -line_length_address : 0;
    return 0;
}

void autostart_shutdown()
{
    mem_free(as.program_name);
    as = {};
}

int autostart_reset_pending() { return as.reset_pending; }

// Looks for text at the start of the cursor's line, or of the line above it when current_line is
// 0, since BASIC leaves the cursor below "READY.". Example: a cursor line at 0x04F0 and a length
// of 40 give 0x04C8.
int autostart_screen_check(const char *text, int current_line)
{
    const auto read = [](int address) { return mem_read(static_cast<uint16_t>(address)); };
    unsigned line = read(as.line_address) | read(as.line_address + 1) << 8;
    const int column = read(as.column_address);
    const unsigned length = as.fixed_line_length > 0 ? unsigned(as.fixed_line_length)
                                                     : read(as.line_length_address) + 1u;
    // Keys still waiting mean the last command has not been taken in; without this test the
    // "READY." above a LOAD just typed could count as the end of that load.
    if (!keybuf_is_empty()) {
        return SCREEN_NOT_YET;
    }
    if (!current_line) {
        if (column != 0 || (as.blink_address != 0 && read(as.blink_address) != 0)) {
            return SCREEN_NOT_YET;
        }
        line -= length;
    }
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // Turns ASCII into a screen code: 'R' is 82 and gives 18, while '.' is 46 and stays 46.
        const uint8_t code = static_cast<uint8_t>(static_cast<signed char>(text[i]) % 64);
        const uint8_t on_screen = read(static_cast<int>((line + i) & 0xFFFF));
        if (on_screen != code) {
            // A blank may still be filled in, so the check is repeated later; another character
            // there means that something else was printed.
            return on_screen == 0x20 ? SCREEN_NOT_YET : SCREEN_OTHER;
        }
    }
    return SCREEN_FOUND;
}

void autostart_frame_step()
{
    if (!as.enabled) {
        return;
    }
    // Example with a start_delay of 2000000: a run armed at clock 50000000 is held by wait_reset,
    // the reset brings the clock back to a low value, which clears the flag here, and the first
    // step runs once the clock reaches 2000000.
    if (maincpu_clk < as.start_delay) {
        as.wait_reset = 0;
        return;
    }
    if (as.wait_reset) {
        return;
    }
    switch (as.state) {
    case AUTOSTART_TAPE_READY:
        tape_step();
        break;
    case AUTOSTART_TAPE_PLAY:
        check_and_advance("PRESS PLAY ON TAPE", 1, tape_play_found);
        break;
    case AUTOSTART_TAPE_RUN:
        check_and_advance("READY.", 0, tape_loaded_found);
        break;
    case AUTOSTART_DISK_READY:
        disk_step();
        break;
    case AUTOSTART_SNAPSHOT:
        check_and_advance("READY.", 0, snapshot_ready_found);
        break;
    default:
        break;
    }
    // Stands after the switch so that a turn-off in this call is followed up at once; one made
    // between calls is handled at the next.
    if (as.state == AUTOSTART_OFF && as.restore_true_drive) {
        as.restore_true_drive = 0;
        if (switches_true_drive()) {
            log_print_message(as.log, "Now turning true drive emulation %s.",
                              as.saved_true_drive ? "on" : "off");
            resource_set_value(TRUE_DRIVE_KEY, as.saved_true_drive);
            ui_settings_changed();
        }
    }
}

// Runs at the load's first bus command. RUN goes into the keyboard buffer while the load goes on,
// and BASIC reads it afterwards. The callback then swaps itself for the end-of-file one, so it
// acts once per load.
void autostart_disk_attention()
{
    if (as.run_mode == 0) {
        type("RUN:\r");
    }
    c64_serial_set_attention_callback(nullptr);
    c64_serial_set_eof_callback(autostart_load_finished);
}

// Reached from the end-of-file callback and also from autostart_reset when a run is cut short, so
// it cannot count on a load having finished.
void autostart_load_finished()
{
    if (switches_true_drive()) {
        if (as.saved_true_drive) {
            log_print_message(as.log, "Turning true drive emulation on.");
        }
        resource_set_value(TRUE_DRIVE_KEY, as.saved_true_drive);
        ui_settings_changed();
        if (as.saved_true_drive) {
            preset_true_drive();
        }
    }
    if (as.state != AUTOSTART_IDLE) {
        log_print_message(as.log, as.run_mode ? "Program loaded." : "Starting program.");
    }
    set_state(AUTOSTART_DONE);
    // A reset before the load's first bus command leaves the attention
    // callback in place; it must not type RUN into the user's next load.
    c64_serial_set_attention_callback(nullptr);
    c64_serial_set_eof_callback(nullptr);
}

void autostart_snapshot_trap(uint16_t, void *)
{
    if (as.program_name != nullptr && c64_snapshot_read(as.program_name, 0) < 0) {
        ui_error_box("Cannot load snapshot file.");
    }
    ui_settings_changed();
}

void autostart_reset()
{
    if (!as.enabled) {
        return;
    }
    if (!as.reset_pending && as.state != AUTOSTART_IDLE && as.state != AUTOSTART_OFF) {
        const int was = as.state;
        // The idle state keeps autostart_load_finished from logging that a program started. That
        // call leaves the state at AUTOSTART_DONE, hence the second set_state below.
        set_state(AUTOSTART_IDLE);
        if (was != AUTOSTART_DONE) {
            autostart_load_finished();
        }
        set_state(AUTOSTART_IDLE);
        set_name(nullptr);
        log_print_message(as.log, "Turned off.");
    }
    as.reset_pending = 0;
}

void autostart_disable()
{
    if (as.enabled) {
        turn_off();
    }
}

// A given name wins over the number. A number of 0 or less, or one not found in the listing,
// leaves "*", which loads the first file on the disk.
int autostart_disk(const char *file_name, const char *program_name, int program_number,
                   int run_mode)
{
    if (file_name == nullptr || !as.enabled) {
        return -1;
    }
    std::string name = "*";
    if (program_name != nullptr) {
        name = program_name;
    } else if (program_number > 0) {
        char *listed = image_contents_filename_by_number(IMAGE_CONTENTS_DISK, file_name, 0,
                                                         unsigned(program_number));
        if (listed != nullptr) {
            name = listed;
            mem_free(listed);
        }
    }
    // 0xA0 is the shifted space that pads names in a disk directory: "GAME" followed by such bytes
    // becomes "GAME". Without one, find gives npos and the whole name stays.
    name = name.substr(0, name.find('\xA0'));
    if (attach_disk(8, file_name) < 0) {
        turn_off_failed_entry();
        return -1;
    }
    log_print_message(as.log, "Attached file `%s' as a disk image.", file_name);
    arm(name.c_str(), AUTOSTART_DISK_READY, run_mode);
    return 0;
}

int autostart_tape(const char *file_name, const char *program_name, int program_number,
                   int run_mode)
{
    if (file_name == nullptr || !as.enabled) {
        return -1;
    }
    std::string name;
    if (program_name != nullptr) {
        name = program_name;
    } else if (program_number > 0) {
        char *listed = image_contents_filename_by_number(IMAGE_CONTENTS_TAPE, file_name, 0,
                                                         unsigned(program_number));
        if (listed != nullptr) {
            name = listed;
            mem_free(listed);
        }
    }
    if (tape_attach_image(1, file_name) < 0) {
        turn_off_failed_entry();
        return -1;
    }
    log_print_message(as.log, "Attached file `%s' as a tape image.", file_name);
    if (tape_image_is_tap()) {
        if (program_number > 0) {
            // The deck starts at that file; LOAD takes the first it finds.
            name.clear();
            // The program number counts from 1 and the seek from 0, so program 3 seeks to 2.
            tape_image_seek_file(tape_get_image(), program_number - 1);
        } else {
            tape_image_seek_start(tape_get_image());
        }
    }
    arm(name.c_str(), AUTOSTART_TAPE_READY, run_mode);
    return 0;
}

int autostart_snapshot(const char *file_name)
{
    if (file_name == nullptr || !as.enabled) {
        return -1;
    }
    set_name(nullptr);
    uint8_t major = 0, minor = 0;
    // Opened only to prove that it is a snapshot for this machine; the contents are restored
    // later, in autostart_snapshot_trap.
    snapshot *s = snapshot_open(file_name, &major, &minor, "C64");
    if (s == nullptr) {
        set_state(AUTOSTART_OFF);
        return -1;
    }
    log_print_message(as.log, "Loading snapshot file `%s'.", file_name);
    snapshot_close(s);
    arm(file_name, AUTOSTART_SNAPSHOT, 0);
    return 0;
}

int autostart_prg(const char *file_name, int run_mode)
{
    if (file_name == nullptr || !as.enabled) {
        return -1;
    }
    cbm_host_file *file =
        cbm_host_file_open(file_name, nullptr, CBM_HOST_FILE_RAW | CBM_HOST_FILE_P00,
                           CBM_HOST_FILE_HOST_NAME | CBM_HOST_FILE_READ, 2);
    if (file == nullptr) {
        log_print_error(as.log, "Cannot open `%s'.", file_name);
        turn_off_failed_entry();
        return -1;
    }
    std::string split, name;
    bool has_directory = false;
    path_split(file_name, &split, &has_directory, &name);
    // A file at the root keeps the root as its directory.
    const std::string directory = !has_directory  ? std::string(".")
                                  : split.empty() ? std::string(1, path_separator())
                                                  : split;
    std::string expanded = directory;
    if (host_path_is_relative(directory.c_str())) {
        host_expand_path(&expanded, directory.c_str());
    }
    fsdevice_set_directory(expanded.c_str(), 8);
    // The file is loaded through the file-system device, which calls for virtual devices on and
    // true drive emulation off. disk_step later saves this 0 as the old value, so true drive
    // emulation is still off after the load.
    if (resource_get_type(TRUE_DRIVE_KEY) == 0) {
        resource_set_value(TRUE_DRIVE_KEY, 0);
    }
    resource_set_value("VirtualDevices", 1);
    resource_set_value("FSDevice8ConvertP00", 1);
    // An attached image would keep answering on unit 8 in place of the directory.
    attach_detach_disk(8);
    ui_settings_changed();
    // arm() copies the name, so the file that owns it is closed only afterwards.
    arm(file->name.c_str(), AUTOSTART_DISK_READY, run_mode);
    cbm_host_file_close(file);
    log_print_message(as.log, "Preparing to load PRG file `%s'.", file_name);
    return 0;
}

int autostart_device(int device)
{
    if (!as.enabled || (device != 1 && device != 8)) {
        return -1;
    }
    arm(nullptr, device == 1 ? AUTOSTART_TAPE_READY : AUTOSTART_DISK_READY, 0);
    return 0;
}

// The program file comes last because autostart_prg accepts a file that merely opens, and would
// take images and snapshots for programs if it were tried earlier.
int autostart_autodetect(const char *image_name, const char *program_name, int program_number,
                         int mode)
{
    if (image_name == nullptr) {
        return -1;
    }
    if (!as.enabled) {
        log_print_error(as.log, "Autostart is not available on this setup.");
        return -1;
    }
    log_print_message(as.log, "Autodetecting image type of `%s'.", image_name);
    if (autostart_disk(image_name, program_name, program_number, mode) == 0) {
        log_print_message(as.log, "`%s' recognized as disk image.", image_name);
        return 0;
    }
    if (autostart_tape(image_name, program_name, program_number, mode) == 0) {
        log_print_message(as.log, "`%s' recognized as tape image.", image_name);
        return 0;
    }
    if (autostart_snapshot(image_name) == 0) {
        log_print_message(as.log, "`%s' recognized as snapshot image.", image_name);
        return 0;
    }
    if (autostart_prg(image_name, mode) == 0) {
        log_print_message(as.log, "`%s' recognized as program/p00 file.", image_name);
        return 0;
    }
    log_print_error(as.log, "`%s' is not a valid file.", image_name);
    return -1;
}
