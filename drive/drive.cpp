/*
 * Keeps the state records and contexts of the four emulated drive units and takes them through
 * their life: creation, ROM loading, switching on and off, type changes and shutdown. The contexts
 * point into the state and clock arrays, so states are made before contexts, and drive_init relies
 * on both. Once ROMs are loaded, units can be woken; after that the per-frame hook lets them catch
 * up with the main CPU and passes LED and head changes to the status bar. The drive_rom_loaded
 * flag gates the CPU work in switching, so it must be set before a unit is switched on.
 */
#include "drive/drive.h"

#include <cstring>
#include <string>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "drive/gcr.h"
#include "drive/ieee/ieee488.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "services/statusbar.h"
#include "storage/diskimage/diskimage.h"

namespace {

drive_state *states[DRIVE_NUM];

constexpr int FIRST_UNIT = 8;
// Half track 2 is track 1, so track t lies at half track 2 * t and track 18 at 36.
constexpr int HALF_TRACK_18 = 36;

}  // namespace

CLOCK drive_clocks[DRIVE_NUM];

// Fills only the empty slots, so a repeated call keeps existing records and the pointers others
// hold to them. The zeroed memory means a new unit starts disabled and with DRIVE_TYPE_NONE.
void drive_states_create()
{
    for (int i = 0; i < DRIVE_NUM; i++) {
        if (states[i] != nullptr) {
            continue;
        }
        auto *drive = static_cast<drive_state *>(mem_alloc_zeroed(1, sizeof(drive_state)));
        drive->index = i;
        drive->clock = &drive_clocks[i];
        drive->log = LOG_DEFAULT;
        states[i] = drive;
    }
}

void drive_states_free()
{
    // Iterates by reference so that the array slot itself becomes null; drive_state_of then
    // returns null instead of a freed record, and drive_states_create can fill the slot again.
    for (drive_state *&drive : states) {
        if (drive == nullptr) {
            continue;
        }
        // An image still bound must not keep a pointer into the freed store.
        if (drive->image != nullptr && drive->image->gcr_store == drive->gcr) {
            drive->image->gcr_store = nullptr;
        }
        gcr_image_free(drive->gcr);
        mem_free(drive);
        drive = nullptr;
    }
}

drive_state *drive_state_of(int index)
{
    return index >= 0 && index < DRIVE_NUM ? states[index] : nullptr;
}

void drive_states_open_logs()
{
    for (drive_state *drive : states) {
        if (drive == nullptr) {
            continue;
        }
        const std::string name = str_format("Drive %i", drive->index + FIRST_UNIT);
        drive->log = log_open_channel(name.c_str());
        drive_clocks[drive->index] = 0;
        drive->clock = &drive_clocks[drive->index];
    }
}

void drive_states_setup_disks()
{
    for (drive_state *drive : states) {
        if (drive == nullptr) {
            continue;
        }
        // A store that already exists is reused, so a second call resets the controller values
        // without allocating again.
        if (drive->gcr == nullptr) {
            drive->gcr = gcr_image_new();
        }
        drive->gcr_track_data = drive->gcr->track_data[0];
        drive->byte_ready_level = 1;
        drive->byte_ready_edge = 1;
        drive->gcr_dirty_track = 0;
        drive->gcr_write_value = 0x55;
        drive->gcr_track_size = 0;
        drive->attach_clock = 0;
        drive->detach_clock = 0;
        drive->attach_detach_clock = 0;
        drive->old_led_status = 0;
        // 0 is no real head position, so the first status bar update after this reports the track.
        drive->old_half_track = 0;
        drive->side = 0;
        drive->gcr_image_loaded = 0;
        drive->read_only = 0;
        // A provisional value for every unit. drive_init sets the frequency by type after this
        // call; in the other order a 2 MHz drive would end up at 1.
        drive->clock_frequency = 1;
        rotation_reset(drive);
        gcr_set_zones_single_sided(drive);
        drive_move_head(HALF_TRACK_18, drive);
    }
}

// The drive core: contexts, life cycle, switching true emulation, the
// per-frame hook and the status bar reports.

drive_context *drive_contexts[DRIVE_NUM];
int drive_led_color[DRIVE_NUM];
int drive_rom_loaded = 0;
int drive_true_emulation = 0;
log_channel drive_log = LOG_DEFAULT;

namespace {

// Set when drive_init found no ROM at all; cleared by drive_shutdown.
int init_failed = 0;

struct type_properties {
    int type;
    const char *name;
    int clock_mhz;
    int green_led;
    int half_track;
};

// Each row gives type, name, MHz, green LED flag and initial half track: the 1581 runs at 2 MHz
// with a green LED and starts at half track 36. DRIVE_TYPE_NONE has no row, so lookups for it take
// the callers' defaults.
constexpr type_properties type_table[] = {
    {DRIVE_TYPE_1001, "  1001", 1, 0, 76},     {DRIVE_TYPE_1541, "  1541", 1, 0, 36},
    {DRIVE_TYPE_1541II, "1541-II", 1, 1, 36},  {DRIVE_TYPE_1551, "  1551", 2, 0, 36},
    {DRIVE_TYPE_1570, "  1570", 1, 0, 36},     {DRIVE_TYPE_1571, "  1571", 1, 0, 36},
    {DRIVE_TYPE_1571CR, "  1571CR", 1, 0, 36}, {DRIVE_TYPE_1581, "  1581", 2, 1, 36},
    {DRIVE_TYPE_2031, "  2031", 1, 0, 36},     {DRIVE_TYPE_2040, "  2040", 1, 0, 36},
    {DRIVE_TYPE_3040, "  3040", 1, 0, 36},     {DRIVE_TYPE_4040, "  4040", 1, 0, 36},
    {DRIVE_TYPE_8050, "  8050", 1, 0, 76},     {DRIVE_TYPE_8250, "  8250", 1, 0, 76},
};

const type_properties *properties_of(int type)
{
    for (const type_properties &p : type_table) {
        if (p.type == type) {
            return &p;
        }
    }
    return nullptr;
}

// The autostart presets act only on these types' DOS.
bool has_1541_dos(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
        return true;
    default:
        return false;
    }
}

// Steps 4 and 5 of switching a unit on or off: the status bar gets the
// units still enabled, each reported afresh.
void report_enabled_units()
{
    unsigned int mask = 0;
    for (drive_context *ctx : drive_contexts) {
        drive_state *drive = ctx->drive;
        if (drive->enable) {
            // Bit n stands for unit 8 + n: with units 8 and 10 enabled the mask is 1 | 4 = 5.
            mask |= 1u << ctx->index;
            // -1 differs from any LED state or half track, so the next drive_update_ui sends both
            // values again even if they have not changed.
            drive->old_led_status = -1;
            drive->old_half_track = -1;
        }
    }
    ui_set_drive_fields(mask, drive_led_color);
}

// With no ROM at all no unit may run: every unit is switched off, and the
// disks get their GCR stores all the same, so attach works for the
// virtual drive.
void give_up_without_roms()
{
    init_failed = 1;
    for (int u = 0; u < 2; u++) {
        resource_set_by_format("Drive%iType", 0, FIRST_UNIT + u);
    }
    for (drive_context *ctx : drive_contexts) {
        // drive_rom_loaded is still 0 here, so switching off only clears the flag and updates the
        // status bar. The CPU and write-back steps are skipped, which matters because the GCR
        // stores are set up only after this loop.
        ctx->drive->enable = 0;
        drive_switch_off(ctx);
    }
    drive_states_setup_disks();
}

}  // namespace

const char *drive_type_name(int type)
{
    const type_properties *p = properties_of(type);
    return p != nullptr ? p->name : "  Drive";
}

int drive_type_clock_frequency(int type)
{
    const type_properties *p = properties_of(type);
    return p != nullptr ? p->clock_mhz : 1;
}

int drive_type_initial_half_track(int type)
{
    const type_properties *p = properties_of(type);
    return p != nullptr ? p->half_track : HALF_TRACK_18;
}

int drive_type_led_green(int type)
{
    const type_properties *p = properties_of(type);
    return p != nullptr ? p->green_led : 0;
}

int drive_init_has_failed() { return init_failed; }

void drive_create_contexts()
{
    drive_states_create();
    for (int i = 0; i < DRIVE_NUM; i++) {
        if (drive_contexts[i] != nullptr) {
            continue;
        }
        auto *ctx = static_cast<drive_context *>(mem_alloc_zeroed(1, sizeof(drive_context)));
        ctx->index = i;
        ctx->clock = &drive_clocks[i];
        // The context borrows the state record. Freeing the states while contexts are still in use
        // would leave this pointer dangling, hence the order in drive_shutdown.
        ctx->drive = states[i];
        drive_contexts[i] = ctx;
        drivecpu_setup(ctx);
        drive_models_setup_context(ctx);
    }
}

void drive_early_init()
{
    for (drive_context *ctx : drive_contexts) {
        if (ctx != nullptr) {
            drivecpu_early_init(ctx);
            drive_models_init(ctx);
        }
    }
}

// Returns 0 at once when the ROMs are already loaded, and -1 when none could be loaded; the loaded
// flag then stays 0, so a later call tries again. The contexts must exist, since the loops here
// use them without a null check.
int drive_init()
{
    if (drive_rom_loaded) {
        return 0;
    }
    driverom_init();
    driveimage_init();
    drive_log = log_open_channel("Drive");
    drive_states_open_logs();

    if (driverom_load_all() < 0) {
        give_up_without_roms();
        return -1;
    }
    log_print_message(drive_log, "Finished loading ROM images.");
    // Set before the last loop, because drive_switch_on returns -1 while this is 0.
    drive_rom_loaded = 1;
    for (drive_context *ctx : drive_contexts) {
        drivecpu_register_clock_overflow(ctx);
    }

    for (drive_context *ctx : drive_contexts) {
        drive_state *drive = ctx->drive;
        for (uint8_t *&expansion : drive->ram_expansion) {
            expansion = nullptr;
        }
        drive_models_reset_port(ctx);
        // An unusable type is reset to none before the ROM copy is made, so the copy follows the
        // final setting.
        if (!drive_type_is_usable(drive->type, ctx->index)) {
            resource_set_by_format("Drive%iType", 0, FIRST_UNIT + ctx->index);
        }
        drive_models_copy_rom(ctx->index);
    }

    drive_states_setup_disks();
    for (int &color : drive_led_color) {
        color = 0;
    }

    // Runs after the ROM copies and the disk setup: the idle patch works on the unit's own ROM
    // copy, and the frequency must be final before the rotation tables are chosen from it. Units
    // are switched on last, when their memory and cycle tables are ready.
    for (drive_context *ctx : drive_contexts) {
        drive_state *drive = ctx->drive;
        driverom_patch_idle(drive);
        drive_clock_frequency_of_type(drive->type, drive);
        rotation_init_tables(drive->clock_frequency == 2 ? 1 : 0, ctx->index);
        drivecpu_setup_memory_and_reset(ctx, drive->type);
        drivecpu_build_cycle_tables(ctx);
        if (drive->enable) {
            drive_switch_on(ctx);
        }
    }
    return 0;
}

void drive_shutdown()
{
    for (drive_context *&ctx : drive_contexts) {
        if (ctx == nullptr) {
            continue;
        }
        // Done while ctx->drive is still valid; the states go next and the contexts last.
        // Afterwards drive_create_contexts has to run again before drive_init.
        drivecpu_free(ctx);
    }
    drive_states_free();
    for (drive_context *&ctx : drive_contexts) {
        mem_free(ctx);
        ctx = nullptr;
    }
    drive_rom_loaded = 0;
    drive_rom_load_enabled = 0;
    init_failed = 0;
    drive_true_emulation = 0;
    ieee488_bus_init();
}

// Returns -1 without ROMs. With true emulation off or no drive type it does nothing and still
// returns 0, so 0 does not prove that the unit runs.
int drive_switch_on(drive_context *ctx)
{
    if (!drive_rom_loaded) {
        return -1;
    }
    drive_state *drive = ctx->drive;
    if (!drive_true_emulation || drive->type == DRIVE_TYPE_NONE) {
        return 0;
    }
    if (drive->image != nullptr) {
        // The virtual drive may have changed sectors meanwhile.
        driveimage_attach(drive->image, static_cast<unsigned int>(FIRST_UNIT + ctx->index));
    }
    drivecpu_wake_up(ctx);
    drive_led_color[ctx->index] = drive_type_led_green(drive->type);
    report_enabled_units();
    return 0;
}

void drive_switch_off(drive_context *ctx)
{
    drive_state *drive = ctx->drive;
    // Cleared first, so the report at the end leaves this unit out of the mask.
    drive->enable = 0;
    if (drive_rom_loaded) {
        drivecpu_sleep(ctx);
        drive_models_reset_port(ctx);
        drive_write_back_track(drive);
    }
    report_enabled_units();
}

int drive_set_type(int type, drive_context *ctx)
{
    // Checked before anything is changed, so on -1 the unit keeps its old type intact.
    if (drive_models_check_rom(type) < 0) {
        return -1;
    }
    drive_state *drive = ctx->drive;
    // While the disk is turning, its rotation is brought up to date under the old clock frequency
    // before that frequency changes.
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
    drive_clock_frequency_of_type(type, drive);
    rotation_rebuild_tables(0, ctx->index);
    // Stored before the ROM copy and the cycle tables, whose functions are not handed the new
    // type.
    drive->type = type;
    drive->side = 0;
    drive_models_copy_rom(ctx->index);
    drivecpu_build_cycle_tables(ctx);
    drive_set_led_color(type, ctx->index);
    drivecpu_setup_memory_and_reset(ctx, type);
    return 0;
}

void drive_set_led_color(int type, int unit_index)
{
    if (unit_index >= 0 && unit_index < DRIVE_NUM) {
        drive_led_color[unit_index] = drive_type_led_green(type);
    }
}

void drive_reset_all()
{
    for (drive_context *ctx : drive_contexts) {
        if (ctx != nullptr) {
            drivecpu_reset(ctx);
        }
    }
}

void drive_catch_up_all(CLOCK main_clock)
{
    for (drive_context *ctx : drive_contexts) {
        if (ctx != nullptr && ctx->drive->enable) {
            drivecpu_catch_up(ctx, main_clock);
        }
    }
}

void drive_on_vsync()
{
    drive_update_ui();
    for (drive_context *ctx : drive_contexts) {
        // Units with idle method 1 are not advanced here; drive_catch_up_all makes no such
        // exception and advances each enabled unit. The status bar update comes first, so it shows
        // the state from before this catch-up.
        if (ctx != nullptr && ctx->drive->enable && ctx->drive->idle_method != 1) {
            drivecpu_catch_up(ctx, maincpu_clk);
        }
    }
    drive_models_on_vsync();
}

void drive_update_ui()
{
    if (main_is_console_mode() || main_is_player_mode() || drive_contexts[0] == nullptr) {
        return;
    }
    const drive_state *unit8 = drive_contexts[0]->drive;
    // A dual drive as unit 8 also shows its second mechanism through context 1, even though that
    // unit is not enabled itself.
    const bool dual = unit8->enable && drive_type_is_dual(unit8->type);
    for (drive_context *ctx : drive_contexts) {
        drive_state *drive = ctx->drive;
        if (!drive->enable && !(ctx->index == 1 && dual)) {
            continue;
        }
        // With idle method 1 the LED is reported as off whatever the port last wrote.
        const int led = drive->idle_method == 1 ? 0 : drive->led_status;
        if (led != drive->old_led_status) {
            ui_show_drive_led(ctx->index, led);
            drive->old_led_status = led;
        }
        if (drive->current_half_track != drive->old_half_track) {
            drive->old_half_track = drive->current_half_track;
            // The second argument is the number base: a dual drive's two mechanisms count from 0,
            // so they appear as 0 and 1, while other units count from 8.
            ui_show_drive_track(ctx->index, dual && ctx->index <= 1 ? 0 : FIRST_UNIT,
                                drive->current_half_track);
        }
    }
}

// Writes the disk ID and position straight into drive RAM, each ID byte and the track in two
// places. For track 18, sector 0, the bytes at 0x18 and 0x22 become 18 and the one at 0x19 becomes
// 0. Other drive types are left untouched, as their RAM is laid out for a different DOS.
void drive_preset_dos_state(const uint8_t *disk_id, int track, int sector, drive_context *ctx)
{
    if (!has_1541_dos(ctx->drive->type)) {
        return;
    }
    uint8_t *ram = ctx->cpu_memory->ram;
    ram[0x12] = disk_id[0];
    ram[0x13] = disk_id[1];
    ram[0x16] = disk_id[0];
    ram[0x17] = disk_id[1];
    ram[0x18] = static_cast<uint8_t>(track);
    ram[0x19] = static_cast<uint8_t>(sector);
    ram[0x22] = static_cast<uint8_t>(track);
}

void drive_preset_sector_buffer(int track, int, const uint8_t *data, drive_context *ctx)
{
    drive_state *drive = ctx->drive;
    // Pending changes belong to the track under the head, so they are written back before the head
    // moves away.
    drive_write_back_track(drive);
    drive_move_head(2 * track, drive);
    // The head moves for every type, but only these types get the data, as one 256-byte page at
    // 0x400 to 0x4FF; data must hold at least that many bytes.
    if (has_1541_dos(drive->type)) {
        std::memcpy(ctx->cpu_memory->ram + 0x400, data, 256);
    }
}

// Takes the index 0 to 3, not the unit number; an index out of range or a disabled unit gives 0.
int drive_has_parallel_cable(unsigned int drive)
{
    const drive_state *state = drive_state_of(static_cast<int>(drive));
    return state != nullptr && state->enable && state->parallel_cable ? 1 : 0;
}
