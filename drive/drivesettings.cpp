/*
 * Turns drive types, image extension policies and the true emulation switch into configuration
 * keys and command line options, and applies changed values to the drives. A type request passes
 * through fit_to_busses, then the rule for dual drives, then install_type, which updates the drive
 * state, the serial bus and, under true emulation, the running drive. The options reuse key names
 * built during key registration, so both key registrations must run before drive_register_options.
 * The clock functions at the end keep the cycle conversion in step with the main clock and each
 * drive's clock.
 */
#include "drive/drivesettings.h"

#include <string>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "storage/vdrive/vdrive.h"

namespace {

constexpr int FIRST_UNIT = 8;

// The names of the per-unit keys, kept while they are registered.
struct key_names {
    std::string extend[DRIVE_NUM];
    std::string type[DRIVE_NUM];
    std::string type_option[DRIVE_NUM];
    std::string extend_option[DRIVE_NUM];
};
// Static, because the local tables below carry c_str() pointers into these strings; assigning an
// entry again could leave pointers handed out earlier dangling.
key_names names;

// After a drive init that found no ROM no unit may be switched on.
bool init_failed() { return drive_init_has_failed() != 0; }

bool is_known_type(int v)
{
    switch (v) {
    case DRIVE_TYPE_NONE:
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
    case DRIVE_TYPE_2031:
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return true;
    default:
        return false;
    }
}

// The 2031 sits on the IEEE-488 bus without belonging to the disk controller group, so it is added
// by name.
bool is_ieee_type(int v) { return v == DRIVE_TYPE_2031 || drive_type_is_ieee_fdc(v); }

// A type the busses cannot host becomes the nearest one they can.
int fit_to_busses(int v, int unit_index)
{
    const int busses = drive_available_busses();
    // Example: a 1551 needs bus bit 0x04. With busses 0x03 the check gives 0 and, as the serial
    // bit is set, the unit becomes a 1541. A number outside the known types takes the same way.
    if (drive_check_type(v, unit_index, busses)) {
        return v;
    }
    if (busses & DRIVE_BUS_SERIAL) {
        return DRIVE_TYPE_1541;
    }
    return (busses & DRIVE_BUS_IEEE488) ? DRIVE_TYPE_2031 : DRIVE_TYPE_NONE;
}

bool unit8_is_enabled_dual()
{
    // A dual type that is merely configured does not count: while unit 8 is not enabled, the other
    // units may still be given a type.
    const drive_state *unit8 = drive_state_of(0);
    return unit8 != nullptr && unit8->enable && drive_type_is_dual(unit8->type);
}

// Steps 3 to 7 of setting a unit's type, v already fitted to the busses.
int install_type(int v, int unit_index)
{
    drive_context *ctx = drive_contexts[unit_index];
    drive_state *drive = ctx->drive;
    // Tested before anything is changed, so a refused value leaves the unit as it was.
    if (!is_known_type(v)) {
        return -1;
    }
    if (v == DRIVE_TYPE_NONE) {
        drive->type = DRIVE_TYPE_NONE;
        drive_switch_off(ctx);
        c64_iec_drive_type_hook(FIRST_UNIT + unit_index, 0);
        return 0;
    }
    // Compared before the type is overwritten below. Only a real change moves the head to the new
    // type's starting half track; setting the same type again leaves the head where it is.
    if (v != drive->type) {
        drive->current_half_track = drive_type_initial_half_track(v);
    }
    drive->type = v;
    // The bus learns the unit's type whether or not true emulation is on
    // yet: the factory values may set the type first, and switching true
    // emulation on later does not set it again.
    c64_iec_drive_type_hook(FIRST_UNIT + unit_index,
                            drive_check_type(v, unit_index, DRIVE_BUS_SERIAL));
    if (drive_true_emulation) {
        // After a failed drive init the type is still stored, but the unit is not enabled.
        if (!init_failed()) {
            drive->enable = 1;
        }
        drive_switch_on(ctx);
    }
    // The idle steps follow the type change, since only some types have idle methods.
    drive_set_type(v, ctx);
    driverom_patch_idle(drive);
    drive_models_reapply_idle_method(unit_index);
    return 0;
}

int set_other_unit_type(int v, int unit_index)
{
    v = fit_to_busses(v, unit_index);
    // The dual rule comes after the bus fit and so has the last word: beside an enabled dual unit
    // 8 the request ends as no drive, and the setter still reports success.
    if (unit8_is_enabled_dual()) {
        log_print_warning(drive_contexts[unit_index]->drive->log,
                          "Dual disk drive disables second emulated drive");
        v = DRIVE_TYPE_NONE;
    }
    return install_type(v, unit_index);
}

int set_type_resource(int value, int unit_index)
{
    if (unit_index < 0 || unit_index >= DRIVE_NUM || drive_contexts[unit_index] == nullptr) {
        return -1;
    }
    if (unit_index != 0) {
        return set_other_unit_type(value, unit_index);
    }
    const int v = fit_to_busses(value, 0);
    if (drive_type_is_dual(v)) {
        log_print_warning(drive_contexts[0]->drive->log,
                          "Dual disk drive disables second emulated drive");
        // Unit 9 is emptied before unit 8 takes the dual type, so the two are not configured side
        // by side. It goes straight to install_type because no drive needs neither the bus fit nor
        // the dual test.
        install_type(DRIVE_TYPE_NONE, 1);
    }
    return install_type(v, 0);
}

int set_extend_image_policy(int value, int unit_index)
{
    if (value < 0 || value > 2 || unit_index < 0 || unit_index >= DRIVE_NUM) {
        return -1;
    }
    drive_state_of(unit_index)->extend_image_policy = value;
    return 0;
}

void switch_all_on()
{
    // Two passes: each unit that has a type is enabled and resynchronised before the first one is
    // switched on, so no drive starts while another still waits for its flag.
    for (drive_context *ctx : drive_contexts) {
        if (ctx->drive->type != DRIVE_TYPE_NONE && !init_failed()) {
            ctx->drive->enable = 1;
            drivecpu_resync(ctx);
        }
    }
    for (drive_context *ctx : drive_contexts) {
        drive_switch_on(ctx);
    }
}

void switch_all_off()
{
    for (drive_context *ctx : drive_contexts) {
        drive_switch_off(ctx);
        if (ctx->drive->image != nullptr) {
            // With true emulation off the virtual drive serves the unit, so its BAM must be read
            // again from the disk as it stands now.
            vdrive_reload_bam(static_cast<unsigned int>(FIRST_UNIT + ctx->index));
        }
    }
}

int set_true_emulation(int value, int)
{
    // The flag is stored before the units are switched, so code called from there already sees the
    // new mode.
    drive_true_emulation = value != 0 ? 1 : 0;
    c64_iec_true_emulation_hook(drive_true_emulation);
    if (drive_true_emulation) {
        switch_all_on();
    } else {
        switch_all_off();
    }
    return 0;
}

const resource_declaration true_emulation_resources[] = {
    resource_int("DriveTrueEmulation", 1, &drive_true_emulation, set_true_emulation),
    RESOURCE_END,
};

const cmdline_option true_emulation_options[] = {
    cmdline_set("-truedrive", "DriveTrueEmulation", 1,
                "Enable hardware-level emulation of disk drives"),
    cmdline_set("+truedrive", "DriveTrueEmulation", 0,
                "Disable hardware-level emulation of disk drives"),
    CMDLINE_END,
};

}  // namespace

int drive_type_is_ieee_fdc(int type)
{
    switch (type) {
    case DRIVE_TYPE_1001:
    case DRIVE_TYPE_2040:
    case DRIVE_TYPE_3040:
    case DRIVE_TYPE_4040:
    case DRIVE_TYPE_8050:
    case DRIVE_TYPE_8250:
        return 1;
    default:
        return 0;
    }
}

// The 1001 shares the controller group but has a single mechanism.
int drive_type_is_dual(int type) { return type != DRIVE_TYPE_1001 && drive_type_is_ieee_fdc(type); }

int drive_type_has_extend_policy(int type)
{
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1551:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_2031:
        return 1;
    default:
        return 0;
    }
}

int drive_type_has_idle_methods(int type)
{
    return type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1541II;
}

int drive_type_has_parallel_cable(int type) { return drive_type_has_idle_methods(type); }

int drive_available_busses()
{
    return DRIVE_BUS_SERIAL | (ieee488_cartridge_attached() ? DRIVE_BUS_IEEE488 : 0);
}

// An IEEE type is decided first, so the switch below only sees the rest, and an unknown number
// falls to 0. With DRIVE_BUS_SERIAL alone, as install_type passes it, the answer tells whether the
// type is a serial drive.
int drive_check_type(int type, int, int busses)
{
    if (type == DRIVE_TYPE_NONE) {
        return 1;
    }
    if (is_ieee_type(type)) {
        return (busses & DRIVE_BUS_IEEE488) ? 1 : 0;
    }
    switch (type) {
    case DRIVE_TYPE_1541:
    case DRIVE_TYPE_1541II:
    case DRIVE_TYPE_1570:
    case DRIVE_TYPE_1571:
    case DRIVE_TYPE_1571CR:
    case DRIVE_TYPE_1581:
        return (busses & DRIVE_BUS_SERIAL) ? 1 : 0;
    case DRIVE_TYPE_1551:
        return (busses & DRIVE_BUS_1551) ? 1 : 0;
    default:
        return 0;
    }
}

int drive_type_is_usable(int type, int unit_index)
{
    if (!drive_check_type(type, unit_index, drive_available_busses())) {
        return 0;
    }
    const drive_state *unit8 = drive_state_of(0);
    const drive_state *unit9 = drive_state_of(1);
    // A dual drive occupies units 8 and 9, so it is offered for unit 8 only, and only while unit 9
    // has no type.
    if (drive_type_is_dual(type) &&
        (unit_index != 0 || (unit9 != nullptr && unit9->type != DRIVE_TYPE_NONE))) {
        return 0;
    }
    // Unlike unit8_is_enabled_dual, this looks at the configured type alone, whether or not unit 8
    // is enabled.
    if (unit_index != 0 && unit8 != nullptr && drive_type_is_dual(unit8->type)) {
        return 0;
    }
    return drive_models_check_rom(type) == 0 ? 1 : 0;
}

int drive_register_type_resources()
{
    // The extra zeroed entry ends the table. Index 0 gives "Drive8Type", the one unit that starts
    // with a drive.
    resource_declaration table[DRIVE_NUM + 1] = {};
    for (int i = 0; i < DRIVE_NUM; i++) {
        names.type[i] = str_format("Drive%iType", FIRST_UNIT + i);
        table[i] = resource_int(names.type[i].c_str(), i == 0 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE,
                                &drive_state_of(i)->type, set_type_resource, i);
    }
    return resource_register_table(table);
}

int drive_register_resources()
{
    resource_declaration table[DRIVE_NUM + 1] = {};
    for (int i = 0; i < DRIVE_NUM; i++) {
        names.extend[i] = str_format("Drive%iExtendImagePolicy", FIRST_UNIT + i);
        table[i] = resource_int(names.extend[i].c_str(), 0, &drive_state_of(i)->extend_image_policy,
                                set_extend_image_policy, i);
    }
    if (resource_register_table(table) < 0 || drive_models_register_resources() < 0) {
        return -1;
    }
    return resource_register_table(true_emulation_resources);
}

void drive_free_resources() { drive_models_free_resources(); }

int drive_register_options()
{
    // Two options per unit and a zeroed last entry: unit 9 (index 1) fills entries 2 and 3. The
    // key names must already have been built by the two key registrations.
    cmdline_option table[2 * DRIVE_NUM + 1] = {};
    for (int i = 0; i < DRIVE_NUM; i++) {
        names.type_option[i] = str_format("-drive%itype", FIRST_UNIT + i);
        names.extend_option[i] = str_format("-drive%iextend", FIRST_UNIT + i);
        table[2 * i] = cmdline_set_arg(names.type_option[i].c_str(), names.type[i].c_str(),
                                       "<type>", "Set drive type (0: no drive)");
        table[2 * i + 1] = cmdline_set_arg(
            names.extend_option[i].c_str(), names.extend[i].c_str(), "<method>",
            "Set drive 8 40 track extension policy (0: never, 1: ask, 2: on access)");
    }
    if (cmdline_register_table(table) < 0 || drive_models_register_options() < 0) {
        return -1;
    }
    return cmdline_register_table(true_emulation_options);
}

void drive_set_machine_clock_rate(int cycles_per_second)
{
    // Drive cycles at 1 MHz per main cycle, as 16.16 fixed point: a main clock of 985248 gives
    // 1.01497 * 65536, cut to 66517. The rate must not be 0.
    drive_sync_factor = static_cast<uint32_t>(1000000.0 / cycles_per_second * 65536.0);
    for (drive_context *ctx : drive_contexts) {
        // A context may not exist yet when the rate is set; such a unit is passed over.
        if (ctx != nullptr) {
            drivecpu_build_cycle_tables(ctx);
        }
    }
}

void drive_set_clock_frequency(int two_mhz, drive_context *ctx)
{
    if (!drive_rom_loaded) {
        return;
    }
    drive_state *drive = ctx->drive;
    // The disk is turned up to the present before the tables change, so the time already passed is
    // counted at the old clock.
    if (drive->byte_ready_active == DRIVE_BYTE_READY_ACTIVE) {
        rotation_rotate_disk(drive);
    }
    rotation_init_tables(two_mhz ? 1 : 0, ctx->index);
    // Stored before the cycle tables are rebuilt, so that they are built with the new frequency in
    // place.
    drive->clock_frequency = two_mhz ? 2 : 1;
    drivecpu_build_cycle_tables(ctx);
}

void drive_clock_frequency_of_type(int type, drive_state *drive)
{
    // Only the field changes here; the rotation and cycle tables stay as they are until they are
    // rebuilt.
    drive->clock_frequency = drive_type_clock_frequency(type);
}
