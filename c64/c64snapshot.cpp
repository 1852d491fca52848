#include "c64/c64snapshot.h"

#include <cstdint>

#include "c64/c64cia.h"
#include "c64/chips/cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memsnapshot.h"
#include "core/event.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "storage/tape/tapesnapshot.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_snapshot.h"

namespace {

constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 0;
constexpr const char *MACHINE_NAME = "C64";

// What the caller chose to put into the file.
struct snapshot_options {
    int save_roms;
    int save_disks;
    int event_mode;
};

// One component's part of the file: its writer and its reader, which
// knows whether the component's modules may be missing. The table's order
// is the file's order, for both directions.
struct snapshot_step {
    int (*write)(snapshot *s, const snapshot_options &options);
    int (*read)(snapshot *s, int event_mode);
};

constexpr snapshot_step steps[] = {
    {[](snapshot *s, const snapshot_options &) { return maincpu_snapshot_write_module(s); },
     [](snapshot *s, int) { return maincpu_snapshot_read_module(s); }},
    {[](snapshot *s, const snapshot_options &o) {
         return mem_snapshot_write_module(s, o.save_roms);
     },
     [](snapshot *s, int) { return mem_snapshot_read_module(s); }},
    {[](snapshot *s, const snapshot_options &) {
         return cia_snapshot_write_module(cia1_get_context(), s);
     },
     [](snapshot *s, int) { return cia_snapshot_read_module(cia1_get_context(), s); }},
    {[](snapshot *s, const snapshot_options &) {
         return cia_snapshot_write_module(cia2_get_context(), s);
     },
     [](snapshot *s, int) { return cia_snapshot_read_module(cia2_get_context(), s); }},
    {[](snapshot *s, const snapshot_options &) { return sid_save_snapshot_modules(s); },
     [](snapshot *s, int) { return sid_load_snapshot_modules(s); }},
    {[](snapshot *s, const snapshot_options &o) {
         return drive_write_snapshot(s, o.save_disks, o.save_roms);
     },
     [](snapshot *s, int) { return drive_read_snapshot(s); }},
    {[](snapshot *s, const snapshot_options &) { return vicii_save_snapshot_module(s); },
     [](snapshot *s, int) { return vicii_load_snapshot_module(s); }},
    {[](snapshot *s, const snapshot_options &o) { return event_snapshot_write(s, o.event_mode); },
     [](snapshot *s, int event_mode) { return event_snapshot_read(s, event_mode); }},
    {[](snapshot *s, const snapshot_options &o) { return tape_snapshot_write(s, o.save_disks); },
     [](snapshot *s, int) { return tape_snapshot_read(s); }},
    {[](snapshot *s, const snapshot_options &) { return keyboard_snapshot_write(s); },
     [](snapshot *s, int) { return keyboard_snapshot_read(s); }},
    {[](snapshot *s, const snapshot_options &) { return joystick_snapshot_write(s); },
     [](snapshot *s, int) { return joystick_snapshot_read(s); }},
};

}  // namespace

int c64snapshot_write(const char *name, int save_roms, int save_disks, int event_mode)
{
    snapshot *s = snapshot_create(name, SNAPSHOT_MAJOR, SNAPSHOT_MINOR, MACHINE_NAME);
    if (s == nullptr) {
        return -1;
    }

    // Every module describes the same instant: the sound and the drives
    // are brought up to the main clock first. A sound failure switches the
    // sound off and never stops the emulation, so it does not stop the save.
    sound_sync_before_snapshot();
    drive_catch_up_all(maincpu_clk);

    const snapshot_options options = {save_roms, save_disks, event_mode};
    bool written = true;
    for (const snapshot_step &step : steps) {
        if (step.write(s, options) < 0) {
            written = false;
            break;
        }
    }
    // Data still buffered must reach the file too: a failed close (a full
    // disk) leaves a truncated file that would not load.
    if (snapshot_close(s) < 0 || !written) {
        fs_unlink(name);
        return -1;
    }
    return 0;
}

int c64snapshot_read(const char *name, int event_mode)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot *s = snapshot_open(name, &major, &minor, MACHINE_NAME);
    if (s == nullptr) {
        return -1;
    }
    if (major != SNAPSHOT_MAJOR || minor != SNAPSHOT_MINOR) {
        log_print_error(LOG_DEFAULT, "Snapshot version (%d.%d) not valid: expecting %d.%d.", major,
                        minor, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
        snapshot_close(s);
        machine_request_reset(MACHINE_RESET_SOFT);
        return -1;
    }

    // No raster event of the old state may fire into the restored one.
    vicii_cancel_alarms();

    for (const snapshot_step &step : steps) {
        // The modules read so far stay applied; the reset brings the
        // machine back to a running state.
        if (step.read(s, event_mode) < 0) {
            snapshot_close(s);
            machine_request_reset(MACHINE_RESET_SOFT);
            return -1;
        }
    }
    snapshot_close(s);
    sound_sync_after_snapshot();
    return 0;
}
