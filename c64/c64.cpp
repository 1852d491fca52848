/*
 * Assembles the C64 from its chips and devices, and gives the rest of the emulator one set of
 * functions to start, reset, stop and query it. The work is laid out in tables of steps that
 * run_steps walks in order, skipping those that do not belong to the current mode, so a table's
 * order is the order in which the parts come up or go down. Resources and options are registered
 * first, then c64_init runs; resets take effect only after it succeeded, and c64_shutdown also
 * clears up after a failed one. The remaining functions mostly pass calls on to the VIC-II, the
 * bus, the tape and the snapshots.
 */
#include "c64/c64.h"

#include <cstdint>

#include "c64/c64cia.h"
#include "c64/c64printer.h"
#include "c64/c64iec.h"
#include "c64/c64keyboard.h"
#include "c64/c64machine.h"
#include "c64/c64rom.h"
#include "c64/c64rsuser.h"
#include "c64/c64snapshot.h"
#include "c64/cart/acia.h"
#include "c64/cart/cartridge.h"
#include "c64/cart/reu.h"
#include "c64/cart/tfe.h"
#include "c64/cart/tpi.h"
#include "c64/chips/cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keybuf.h"
#include "c64/memory.h"
#include "c64/psid.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/runmode.h"
#include "core/traps.h"
#include "core/vsync.h"
#include "services/c64ui.h"
#include "services/drive.h"
#include "services/ieee488.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "services/storage.h"
#include "sound/sid/brisksid.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "storage/imagecontents.h"
#include "storage/rs232/rsuser.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialtraps.h"
#include "video/canvas/canvas.h"
#include "video/canvas/render.h"
#include "video/color.h"
#include "video/gfxoutput/screenshot.h"
#include "video/vicii/vicii.h"

namespace {

// Added to the program's own player mode, not a replacement: clearing it does not leave player
// mode if main_is_player_mode still reports it.
int forced_player_mode;
// Set by a complete machine init: before it (or after a failed one) there
// are no chips a reset could reach.
bool machine_ready;
// The last play time shown in the player window, in seconds.
int last_play_time = -1;
// Kept at file level so that the address given to mon_init stays valid after monitor_setup
// returns.
mon_interface computer_monitor;

// Asked afresh on each call, so a change of mode affects the next table that is run, not steps
// already done.
bool player_mode() { return forced_player_mode || main_is_player_mode(); }
bool console_mode() { return main_is_console_mode() != 0; }

// The three bytes are the KERNAL code expected at the trap's address. In the first entry 20 41 F8
// is JSR $F841, three bytes long, so $F732 is the instruction right after it. The second stands on
// JSR $FCBD at $F8A1 but goes on at $FC93, elsewhere in the KERNAL. The entry with a null name
// ends the table.
const trap_definition tape_traps[] = {
    {"TapeFindHeader",
     0xF72F,
     0xF732,
     {0x20, 0x41, 0xF8},
     tape_trap_find_header,
     kernal_trap_read,
     kernal_trap_store},
    {"TapeReceive",
     0xF8A1,
     0xFC93,
     {0x20, 0xBD, 0xFC},
     tape_trap_receive,
     kernal_trap_read,
     kernal_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

// Addresses of the KERNAL's own variables, so they hold only for a KERNAL with the standard
// layout. The keyboard buffer and its count are the same pair that keyboard_buffer_setup passes to
// keybuf_init; change them together.
const tape_descriptor tape_parameters = {
    .buffer_pointer = 0x00B2,
    .status = 0x0090,
    .verify_flag = 0x0093,
    .irq_save = 0x029F,
    .irq_value = 0,
    .start_address = 0x00C1,
    .end_address = 0x00AE,
    .keyboard_buffer = 0x0277,
    .keyboard_count = 0x00C6,
    .traps = tape_traps,
    .pulse_limits = {288, 432, 440, 584, 592, 800},
};

// Which machines a step belongs to, and what its failure means.
enum step_when : unsigned { ALWAYS, NOT_PLAYER, PLAYER_ONLY };
// With ignore the walk goes on as if the step had succeeded. The last value is for a step whose
// loss matters only when there is a normal window to show.
enum class on_failure { ignore, fail, fail_unless_console_or_player };

// One entry of the tables below. The function reports failure by a negative result; zero and
// positive values both count as success. An entry that gives only name and function runs in every
// mode and cannot stop the walk.
struct machine_step {
    const char *name;
    int (*run)();
    step_when when = ALWAYS;
    on_failure failure = on_failure::ignore;
};

// Turns a function without a result into a step. The function is a template argument, so each use
// yields a plain function pointer that fits machine_step::run. Such a step returns 0 and so never
// counts as failed; a function that can fail needs an int wrapper or its own entry.
template <void (*F)()>
int call()
{
    F();
    return 0;
}

// Shorthand for an entry whose failure ends the walk in every mode.
constexpr machine_step fatal(const char *name, int (*run)(), step_when when = ALWAYS)
{
    return {name, run, when, on_failure::fail};
}

// Runs the steps that belong to the current machine in order; -1 at the
// first failure that counts.
template <size_t N>
int run_steps(const machine_step (&steps)[N])
{
    // Read once, so that all steps of one walk are chosen by the same mode even if a step were to
    // change it.
    const bool player = player_mode();
    for (const machine_step &s : steps) {
        if ((s.when == NOT_PLAYER && player) || (s.when == PLAYER_ONLY && !player)) {
            continue;
        }
        // Noted before the step runs, so that after a failure or a crash the last name noted is
        // the step responsible.
        machine_note_step(s.name);
        if (s.run() >= 0) {
            continue;
        }
        if (s.failure == on_failure::fail) {
            // Nothing is undone here: the steps before this one stay in effect, and the caller has
            // to run the matching shutdown table.
            return -1;
        }
        // Without a screen the machine can still run: in console or player mode a failed VIC-II
        // set-up is passed over, in a normal window it ends the init.
        if (s.failure == on_failure::fail_unless_console_or_player && !console_mode() && !player) {
            return -1;
        }
    }
    return 0;
}

int open_machine_log()
{
    c64_log = log_open_channel("C64");
    return 0;
}

int install_player_driver()
{
    psid_init_driver();
    return 0;
}

int serial_setup() { return serial_init(c64_serial_traps); }

int iec_devices_setup()
{
    serial_iec_devices_init(0xA4);
    return 0;
}

// The tape layer reports its own problems; the machine goes on without it.
int tape_setup()
{
    tape_init(&tape_parameters);
    return 0;
}

int autostart_setup() { return autostart_init(2955744, 1, 0xCC, 0xD1, 0xD3, 0xD5); }

int real_devices_setup()
{
    serial_realdrive_init();
    return 0;
}

// Translates the null pointer of a failed set-up into the -1 that run_steps understands.
int vicii_setup_step() { return vicii_setup(0, c64_vicii_machine()) == nullptr ? -1 : 0; }

// The 6502 CPU type, the drive units' interfaces and the computer's.
int monitor_setup()
{
    // The CPU type and both arrays live on the stack only for the call to mon_init; the null entry
    // marks the end of the CPU types.
    mon_cpu_type cpu_6502;
    mon_define_cpu_6502(&cpu_6502);
    mon_cpu_type *const cpu_types[] = {&cpu_6502, nullptr};
    mon_interface *drives[4];
    for (int drive = 0; drive < 4; ++drive) {
        drives[drive] = drivecpu_get_monitor_interface(drive);
    }
    maincpu_monitor_interface_get(&computer_monitor);
    mon_init(&computer_monitor, drives, cpu_types);
    return 0;
}

int frame_pacer_setup()
{
    // The pacer gets the address of the CPU clock, not its value, and c64_vsync_hook as the work
    // to do at each frame. The timing, by contrast, is handed over as numbers, those of the video
    // standard in force at this moment.
    vsync_init(c64_vsync_hook, &maincpu_clk);
    const machine_timing &t = machine_get_timing();
    vsync_set_timing(t.refresh_rate, t.cycles_per_second);
    return 0;
}

int sound_step()
{
    // Addresses again, so the engine sees later changes of the filter and model settings without
    // being set up anew.
    brisksid_set_machine(
        {.clk = &maincpu_clk, .filters = &sid_filters_enabled, .model = &sid_model});
    const machine_timing &t = machine_get_timing();
    // The casts drop any fraction of a cycle.
    sound_setup(static_cast<unsigned>(t.cycles_per_second),
                static_cast<unsigned>(t.cycles_per_frame));
    return 0;
}

int keyboard_buffer_setup()
{
    // Nothing is typed before the KERNAL had one emulated second to start.
    const machine_timing &t = machine_get_timing();
    // The KERNAL's keyboard buffer holds 10 characters at $0277, with their count at $C6. Cycles
    // per frame times frames per second gives the delay: 19656 x 50.125 is 985257 cycles.
    keybuf_init(0x0277, 0x00C6, 10, static_cast<CLOCK>(t.cycles_per_frame * t.refresh_rate));
    return 0;
}

int user_interface_setup()
{
    // Tested before player mode, so a player started on the console opens no window either.
    if (console_mode()) {
        return 0;
    }
    if (player_mode()) {
        c64ui_player_window_init();
    } else {
        c64ui_init();
    }
    return 0;
}

int cia1_free_step()
{
    cia1_free_context();
    return 0;
}

int cia2_free_step()
{
    cia2_free_context();
    return 0;
}

int detach_tape()
{
    tape_detach_image(1);
    return 0;
}

int cartridge_keys_shutdown()
{
    cartridge_resources_shutdown();
    return 0;
}

// The steps of the machine init; the ROM load, the serial set-up and,
// outside the console and player modes, the VIC-II set-up can fail it.
const machine_step init_steps[] = {
    {"open_log", open_machine_log},
    fatal("mem_load_roms", mem_load_roms),
    {"psid_init_driver", install_player_driver, PLAYER_ONLY},
    {"trap_table_init", call<trap_table_init>, NOT_PLAYER},
    fatal("serial_init", serial_setup, NOT_PLAYER),
    {"serial_iec_devices_init", iec_devices_setup, NOT_PLAYER},
    {"serial_realdrive_init", real_devices_setup, NOT_PLAYER},
    {"attach_init", call<attach_init>, NOT_PLAYER},
    {"rs232dev_init", call<rs232dev_init>, NOT_PLAYER},
    {"c64_rsuser_init", call<c64_rsuser_init>, NOT_PLAYER},
    {"printer_init", call<printer_init>, NOT_PLAYER},
    {"tape_init", tape_setup, NOT_PLAYER},
    {"datasette_init", call<datasette_init>, NOT_PLAYER},
    {"drive_init", drive_init, NOT_PLAYER},
    {"autostart_init", autostart_setup, NOT_PLAYER},
    {"vicii_setup", vicii_setup_step, ALWAYS, on_failure::fail_unless_console_or_player},
    {"cia1_init", call<cia1_init>},
    {"cia2_init", call<cia2_init>},
    {"ieee488_tpi_init", call<ieee488_tpi_init>, NOT_PLAYER},
    {"acia_init", call<acia_init>, NOT_PLAYER},
    {"c64_keyboard_init_restore", call<c64_keyboard_init_restore>, NOT_PLAYER},
    {"mon_init", monitor_setup},
    {"vsync_init", frame_pacer_setup},
    {"sound_setup", sound_step},
    {"keybuf_init", keyboard_buffer_setup},
    {"c64ui_init", user_interface_setup},
    {"reu_init", call<reu_init>, NOT_PLAYER},
    {"tfe_init", call<tfe_init>, NOT_PLAYER},
    {"mouse_init", call<mouse_init>, NOT_PLAYER},
    {"iec_init", call<iec_init>, NOT_PLAYER},
    {"iec_late_init", call<iec_late_init>, NOT_PLAYER},
    {"cartridge_init", call<cartridge_init>, NOT_PLAYER},
};

// The chips come before the tune: psid_init_tune follows the CIA, SID and VIC-II resets, which
// would otherwise wipe what it sets up. None of these steps can fail, which is why c64_reset
// ignores the result.
const machine_step reset_steps[] = {
    {"serial_reset", call<serial_reset>},
    {"cia1_reset", call<cia1_reset>},
    {"cia2_reset", call<cia2_reset>},
    {"sid_reset_registers", call<sid_reset_registers>},
    {"ieee488_tpi_reset", call<ieee488_tpi_reset>, NOT_PLAYER},
    {"acia_reset", call<acia_reset>, NOT_PLAYER},
    // The user port closes its own device before the host devices' reset
    // closes whatever is still open, which then finds nothing left to close.
    {"rsuser_reset", call<rsuser_reset>, NOT_PLAYER},
    {"rs232dev_reset", call<rs232dev_reset>, NOT_PLAYER},
    {"printer_reset", call<printer_reset>, NOT_PLAYER},
    {"vicii_reset_state", call<vicii_reset_state>},
    {"psid_init_tune", call<psid_init_tune>, PLAYER_ONLY},
    {"cartridge_reset", call<cartridge_reset>, NOT_PLAYER},
    {"drive_reset_all", call<drive_reset_all>, NOT_PLAYER},
    {"datasette_reset", call<datasette_reset>, NOT_PLAYER},
    {"reu_reset", call<reu_reset>, NOT_PLAYER},
};

// Every step copes with a machine whose init stopped half-way.
const machine_step shutdown_steps[] = {
    {"attach_detach_all_at_exit", call<attach_detach_all_at_exit>, NOT_PLAYER},
    {"tape_detach_image", detach_tape},
    {"cartridge_detach", call<cartridge_shutdown>},
    {"cia1_free_context", cia1_free_step},
    {"cia2_free_context", cia2_free_step},
    {"ieee488_tpi_context_free", call<ieee488_tpi_context_free>},
    {"vicii_teardown", call<vicii_teardown>},
    {"rsuser_shutdown", call<rsuser_shutdown>, NOT_PLAYER},
    {"acia_shutdown", call<acia_shutdown>, NOT_PLAYER},
    {"reu_shutdown", call<reu_shutdown>},
    {"tfe_shutdown", call<tfe_shutdown>},
    {"c64ui_player_window_close", call<c64ui_player_window_close>, PLAYER_ONLY},
    {"c64ui_shutdown", call<c64ui_shutdown>},
    {"mem_roms_shutdown", call<mem_roms_shutdown>},
};

// Stands ahead of the REU, network and cartridge resources in the table, so that they start from
// an empty list of export claims.
int clear_export_claims()
{
    cartridge_export_clear_all();
    return 0;
}

// Every registration here is fatal, since code that runs later relies on its keys being there. The
// devices' keys are registered in player mode too, although their init steps are skipped then;
// only the PSID keys depend on the mode.
const machine_step resource_steps[] = {
    fatal("trap_register_resources", trap_register_resources),
    fatal("vsync_register_resources", vsync_register_resources),
    fatal("video_register_color_resources", video_register_color_resources),
    fatal("video_register_platform_resources", video_register_platform_resources),
    fatal("c64_machine_register_resources", c64_machine_register_resources),
    {"cartridge_export_clear_all", clear_export_claims},
    fatal("reu_resources_init", reu_resources_init),
    fatal("tfe_resources_init", tfe_resources_init),
    fatal("vicii_register_resources", vicii_register_resources),
    fatal("sound_register_resources", sound_register_resources),
    fatal("sid_register_resources", sid_register_resources),
    fatal("acia_resources_init", acia_resources_init),
    fatal("rs232dev_resources_init", rs232dev_resources_init),
    fatal("rsuser_resources_init", rsuser_resources_init),
    fatal("iec_device_resources_init", iec_device_resources_init),
    fatal("printer_resources_init", printer_resources_init),
    fatal("mouse_resources_init", mouse_resources_init),
    fatal("drive_register_resources", drive_register_resources),
    fatal("datasette_resources_init", datasette_resources_init),
    fatal("cartridge_resources_init", cartridge_resources_init),
    fatal("psid_resources_init", psid_resources_init, PLAYER_ONLY),
};

// Used in place of option_steps, not in addition to it, so an option wanted in both modes has to
// be listed in both tables, as the sound and SID options are.
const machine_step player_option_steps[] = {
    fatal("sound_register_options", sound_register_options),
    fatal("sid_register_options", sid_register_options),
    fatal("psid_cmdline_options_init", psid_cmdline_options_init),
};

const machine_step option_steps[] = {
    fatal("trap_register_options", trap_register_options),
    fatal("vsync_register_options", vsync_register_options),
    fatal("hostvideo_register_options", hostvideo_register_options),
    fatal("c64_machine_register_options", c64_machine_register_options),
    fatal("reu_cmdline_options_init", reu_cmdline_options_init),
    fatal("tfe_cmdline_options_init", tfe_cmdline_options_init),
    fatal("vicii_register_options", vicii_register_options),
    fatal("sound_register_options", sound_register_options),
    fatal("sid_register_options", sid_register_options),
    fatal("acia_cmdline_options_init", acia_cmdline_options_init),
    fatal("rs232dev_cmdline_options_init", rs232dev_cmdline_options_init),
    fatal("rsuser_cmdline_options_init", rsuser_cmdline_options_init),
    fatal("iec_device_cmdline_options_init", iec_device_cmdline_options_init),
    fatal("printer_cmdline_options_init", printer_cmdline_options_init),
    fatal("mouse_cmdline_options_init", mouse_cmdline_options_init),
    fatal("drive_register_options", drive_register_options),
    fatal("datasette_cmdline_options_init", datasette_cmdline_options_init),
    fatal("cartridge_cmdline_options_init", cartridge_cmdline_options_init),
};

// No entry depends on the mode, because resource_steps registered the devices' keys in player mode
// as well.
const machine_step resource_shutdown_steps[] = {
    {"serial_shutdown", call<serial_shutdown>},
    {"video_release_platform_resources", call<video_release_platform_resources>},
    {"c64_machine_free_resources", call<c64_machine_free_resources>},
    {"reu_resources_shutdown", call<reu_resources_shutdown>},
    {"tfe_resources_shutdown", call<tfe_resources_shutdown>},
    {"sound_release_resources", call<sound_release_resources>},
    {"rs232dev_resources_shutdown", call<rs232dev_resources_shutdown>},
    {"printer_resources_shutdown", call<printer_resources_shutdown>},
    {"drive_free_resources", call<drive_free_resources>},
    {"cartridge_resources_shutdown", cartridge_keys_shutdown},
};

}  // namespace

// Any non-zero value counts as on. Call it before the resources are registered: the choice of
// steps there, in the options and in the init depends on it.
void c64_set_player_mode(int on) { forced_player_mode = on ? 1 : 0; }

// Creates the contexts that the CIA and TPI steps of the init work on, so it has to come before
// c64_init. The shutdown table frees these three again.
void c64_setup_context()
{
    cia1_setup_context();
    cia2_setup_context();
    ieee488_tpi_context_setup();
    c64_printer_setup_context();
}

void c64_video_init()
{
    video_install_renderers();
    video_install_alt_renderer();
}

int c64_init()
{
    // A failed init leaves the flag false, so c64_reset does nothing while c64_shutdown can still
    // take down the part that came up.
    machine_ready = run_steps(init_steps) == 0;
    return machine_ready ? 0 : -1;
}

int machine_init()
{
    // The renderers are installed before the init, whose VIC-II step sets up the picture they
    // draw.
    c64_video_init();
    return c64_init();
}

void c64_reset()
{
    if (machine_ready) {
        run_steps(reset_steps);
    }
}

void c64_powerup()
{
    // This step stands in no table, so it is noted by hand to keep the record of steps complete.
    machine_note_step("vicii_powerup_registers");
    vicii_powerup_registers();
    maincpu_power_on();
}

void c64_shutdown()
{
    run_steps(shutdown_steps);
    // Cleared so that a reset arriving after the shutdown does not reach chips that are gone.
    machine_ready = false;
    c64_log = LOG_DEFAULT;
}

// Runs once per emulated frame. The player only counts its time and guards the clock; the full
// machine also advances the drives, the autostart and the recording of screenshots.
void c64_vsync_hook()
{
    if (player_mode()) {
        const int seconds = c64_play_time_seconds(psid_increment_frames());
        // The window is updated only when the second changes, about once in 50 frames. The
        // starting value of -1 makes the very first frame show 0.
        if (seconds != last_play_time) {
            c64ui_display_play_time(seconds);
            last_play_time = seconds;
        }
        if (maincpu_clock_guard != nullptr) {
            // The result is dropped here, since player mode sets up no drives whose clocks would
            // have to follow.
            clock_guard_check(maincpu_clock_guard);
        }
        return;
    }
    drive_on_vsync();
    autostart_frame_step();
    screenshot_record_frame();
    // If the guard moves the CPU clock back, the drives must move theirs by the same amount or the
    // two sides would lose step. Without a guard the amount is 0.
    const CLOCK amount =
        maincpu_clock_guard != nullptr ? clock_guard_check(maincpu_clock_guard) : 0;
    drive_prevent_clock_overflow(amount);
}

int c64_resources_init() { return run_steps(resource_steps); }

int c64_cmdline_options_init()
{
    // The choice between the tables is made here, so their entries carry no mode of their own.
    return player_mode() ? run_steps(player_option_steps) : run_steps(option_steps);
}

void c64_resources_shutdown() { run_steps(resource_shutdown_steps); }

int c64_psid_autodetect(const char *name) { return name == nullptr ? -1 : psid_load_file(name); }

void c64_psid_set_tune(int tune) { psid_set_tune(tune); }

int c64_play_time_seconds(unsigned int frames)
{
    // Frames times cycles per frame passes 32 bits after about 36 minutes.
    const machine_timing &t = machine_get_timing();
    // The product is formed in 64 bits and the division drops the fraction. With PAL's 19656
    // cycles a frame and 985248 a second, 50 frames are 982800 cycles and give 0; the 51st makes
    // 1002456 and gives 1.
    return static_cast<int>(uint64_t{frames} * static_cast<uint64_t>(t.cycles_per_frame) /
                            static_cast<uint64_t>(t.cycles_per_second));
}

// Everything the VIC-II needs from the machine. The clock, the flags and the opcode information go
// in by address, so the chip follows them as they change. The alarm context, interrupt status and
// clock guard are the pointers held at the time of the call, so the CPU has to have created them
// before the init reaches the VIC-II step.
vicii_machine c64_vicii_machine()
{
    return {
        .clk = &maincpu_clk,
        .rmw_flag = &maincpu_rmw_flag,
        .last_opcode_info = &last_opcode_info,
        .opcode_write_cycles = maincpu_opcode_write_cycles,
        .fetch_window_pc = &maincpu_fetch_window_pc,
        .take_dma_cycles = maincpu_take_dma_cycles,
        .ram = mem_ram,
        .color_ram = mem_color_ram,
        .color_ram_to_snapshot = mem_color_ram_to_snapshot,
        .color_ram_from_snapshot = mem_color_ram_from_snapshot,
        .chargen_rom = mem_chargen_rom,
        .alarms = maincpu_alarm_context,
        .int_status = maincpu_int_status,
        .guard = maincpu_clock_guard,
        .video_standard = &c64_video_standard,
        .ultimax_phi1 = cartridge_video_ultimax_flag(),
        .romh_upper = cartridge_video_romh_upper,
    };
}

void c64_handle_pending_alarms(int write_cycles) { vicii_catch_up_if_ready(write_cycles); }

void c64_video_bases_changed() { vicii_recompute_memory_bases_now(); }

int c64_restore_key_hook(int pressed)
{
    c64_restore_key_nmi(pressed);
    return 1;
}

int c64_keymap_count() { return 2; }

int c64_screenshot(screenshot_record *record, video_canvas *canvas)
{
    // Null is tested by itself because vicii_query_canvas may return null as well when there is no
    // picture, and the two would then compare equal.
    if (canvas == nullptr || canvas != vicii_query_canvas()) {
        return -1;
    }
    vicii_fill_screenshot(record);
    return 0;
}

int c64_draw_buffer_info(raster_draw_buffer_info *info, video_canvas *canvas)
{
    // The same test as for screenshots; on -1 the info is left untouched.
    if (canvas == nullptr || canvas != vicii_query_canvas()) {
        return -1;
    }
    vicii_describe_draw_buffer(info);
    return 0;
}

// The machine has a single screen, index 0; any other index gives null.
video_canvas *c64_get_canvas(int index) { return index == 0 ? vicii_query_canvas() : nullptr; }

int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode)
{
    return c64snapshot_write(name, save_roms, save_disks, event_mode);
}

int c64_snapshot_read(const char *name, int event_mode)
{
    return c64snapshot_read(name, event_mode);
}

// Flag 0 marks true drive emulation, flag 1 a drive type and flag 3 virtual devices. This one and
// the virtual devices are switched for units 8 to 11 together, the drive type for one unit. The
// serial layer is told as well, so that it agrees with the bus.
void c64_iec_true_emulation_hook(int on)
{
    for (int unit = 8; unit <= 11; ++unit) {
        iecbus_set_status_flag(0, unit, on);
    }
    serial_set_truedrive(on);
}

void c64_iec_drive_type_hook(int unit, int on) { iecbus_set_status_flag(1, unit, on); }

void c64_iec_virtual_devices_hook(int on)
{
    for (int unit = 8; unit <= 11; ++unit) {
        iecbus_set_status_flag(3, unit, on);
    }
    ieee488_set_virtual_devices(on);
}

// Registered with both the serial layer and the IEEE bridge, since a transfer can run over either;
// the same goes for the attention callback below.
void c64_serial_set_eof_callback(void (*callback)())
{
    serial_set_eof_callback(callback);
    ieee_bridge_set_eof_callback(callback);
}

void c64_serial_set_attention_callback(void (*callback)())
{
    serial_set_attention_callback(callback);
    ieee_bridge_set_attention_callback(callback);
}

void c64_iec_bus_init() { iecbus_init(); }

int c64_bus_device_is_not_real(unsigned int unit) { return serial_unit_is_emulated(unit); }

int c64_bus_device_is_real(unsigned int unit) { return serial_unit_is_real_drive(unit); }

image_contents *c64_bus_read_directory(unsigned int unit)
{
    return image_contents_read_bus_directory(unit);
}

void c64_tape_trigger_flag(int)
{
    // The tape's read line is wired to the FLAG input of CIA 1. Before the contexts are created or
    // after they are freed there is no chip to signal, and the pulse is dropped.
    if (cia1_get_context() != nullptr) {
        cia_set_flag(cia1_get_context());
    }
}

void c64_tape_set_sense(int pressed) { mem_set_tape_sense(pressed); }

int c64_tape_header_type() { return 3; }
