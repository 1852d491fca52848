// The main program: brings every module up in its fixed order, hands control
// to the main CPU loop, and takes every module down again at exit.
#include "app/main.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "c64/c64.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/keybuf.h"
#include "c64/raminit.h"
#include "c64/cpu/maincpu.h"
#include "core/cmdline.h"
#include "core/debug.h"
#include "core/event.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/runmode.h"
#include "core/sysfile.h"
#include "core/traps.h"
#include "core/util.h"
#include "core/vsync.h"
#include "core/zfile.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "services/mainprogram.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "services/storage.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

// Passed to both sysfile_init and resource_init_registry, so the file locator and the settings
// work under one machine name.
constexpr const char *MACHINE_NAME = "C64";

// One row of the tables below, which are walked from top to bottom. A negative result from init
// stops start-up, and name is then put into the error text. Only main_init_options looks at
// in_player_mode; main_init_resources runs its rows whatever the flag says.
struct registration_step {
    const char *name;  // as the failure message names the module
    int (*init)();
    bool in_player_mode;
};

// Configuration keys, module by module.
constexpr registration_step resource_steps[] = {
    {"log", log_register_resources, true},
    {"system file locator", sysfile_register_resources, true},
    {"romset", romset_register_resources, true},
    {"UI", ui_register_settings, true},
    {"flip list", fliplist_resources_init, true},
    {"file system", attach_resources_init, true},
    {"file system device", fsdevice_resources_init, true},
    {"disk image", disk_image_resources_init, true},
    {"event", event_resources_init, true},
    {"debug", debug_register_resources, true},
    {"machine", c64_resources_init, true},
    {"joystick", hostjoy_register_settings, true},
    {"RAM", raminit_resources_init, true},
    {"GFXOUTPUT", graphics_output_register_resources, true},
};

// Command-line options; SID-player mode registers fewer.
constexpr registration_step option_steps[] = {
    {"log", log_register_options, true},
    {"main", main_register_options, true},
    {"system file locator", sysfile_register_options, true},
    {"UI", ui_register_options, false},
    {"flip list", fliplist_cmdline_options_init, true},
    {"attach", attach_cmdline_options_init, false},
    {"disk image", disk_image_cmdline_options_init, false},
    {"event", event_cmdline_options_init, true},
    {"machine", c64_cmdline_options_init, true},
    {"file system", fsdevice_cmdline_options_init, false},
    {"joystick", hostjoy_register_options, false},
    {"keyboard", keybuf_cmdline_options_init, false},
    {"RAM", raminit_cmdline_options_init, false},
    {"GFXOUTPUT", graphics_output_register_options, false},
};

// The registry has to exist before a module can add its keys, so it is set up first. The first row
// that fails ends the walk, and main_program gives up without registering options.
int main_init_resources()
{
    if (resource_init_registry(MACHINE_NAME) < 0) {
        host_startup_error("Cannot initialize resource handling.\n");
        return -1;
    }
    for (const registration_step &step : resource_steps) {
        if (step.init() < 0) {
            host_startup_error("Cannot initialize %s resources.\n", step.name);
            return -1;
        }
    }
    return 0;
}

// Relies on the player-mode flag being final, which is why main_program scans the arguments for it
// before anything else.
int main_init_options()
{
    if (cmdline_init() < 0) {
        host_startup_error("Cannot initialize command-line handling.\n");
        return -1;
    }
    for (const registration_step &step : option_steps) {
        // The test comes before init is called, so a skipped module's options stay unregistered.
        // In player mode six of the fourteen rows remain: log, main, system file locator, flip
        // list, event and machine.
        if (main_is_player_mode() && !step.in_player_mode) {
            continue;
        }
        if (step.init() < 0) {
            host_startup_error("Cannot initialize %s command-line options.\n", step.name);
            return -1;
        }
    }
    return 0;
}

// The SID player always plays with these settings, whatever the
// configuration says.
void force_player_settings()
{
    // This takes the place of loading the configuration file, on top of the factory defaults. The
    // results are ignored, so a key that cannot be set does not stop the player.
    resource_set_value("Drive8Type", 0);
    resource_set_value("Sound", 1);
    resource_set_value("SidEngine", 1);
    resource_set_value("SidModel", 0);
    resource_set_value("SidFilters", 1);
    resource_set_value("SoundSampleRate", 44100);
    resource_set_value("SoundSpeedAdjustment", 2);
    resource_set_value("SoundBufferSize", 1000);
    resource_set_value("SoundSuspendTime", 0);
}

// Gives 0 when the key is not registered or cannot be read, so host_signals_init gets a usable
// value in either case.
int core_dumps_wanted()
{
    int value = 0;
    if (resource_get_type("DoCoreDump") < 0 || resource_get_value("DoCoreDump", &value) < 0) {
        return 0;
    }
    return value;
}

// Runs once the settings are loaded and the log is started, since it reads a key and reports its
// failures through the log. Player mode leaves out the screen, drive, console and joystick steps.
int main_init_modules()
{
    host_signals_init(core_dumps_wanted());
    romset_init();
    if (!main_is_player_mode()) {
        palette_open_log();
        graphics_output_open_log();
        screenshot_setup();
        // Screenshots and recordings describe the machine's own screen.
        screenshot_set_machine_hook(c64_screenshot);
        drive_early_init();
    }
    serial_devices_init();
    // Binds the interrupt status, so maincpu_interrupt_status_create must have run before;
    // main_program does that near its start.
    maincpu_early_init();
    event_init();
    if (machine_init() < 0) {
        log_print_error(LOG_DEFAULT, "Machine initialization failed.");
        return -1;
    }
    if (!main_is_player_mode() && console_register_class() < 0) {
        log_print_error(LOG_DEFAULT, "Console initialization failed.");
        return -1;
    }
    keyboard_init();
    if (!main_is_player_mode()) {
        joystick_init();
        disk_image_init();
        vdrive_init();
    }
    ui_modules_ready();
    return 0;
}

// Returns 0 to 15, or -1 for anything that is not a digit: 'A' (65) gives 65 - 65 + 10 = 10.
int hex_digit_value(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Lower-case digits typed by the user are upper case after the
    // conversion to PETSCII; upper-case ones are no digits any more.
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "$" and the hex digits after it become the one character they give; a "$"
// without digits gives 0, which ends the name.
std::string decode_program_name(std::string name)
{
    // Converts in the string's own buffer, and before the scan, because hex_digit_value expects
    // characters that are already PETSCII.
    petscii_convert_string(name.data(), 0);
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '$') {
            decoded += name[i];
            continue;
        }
        unsigned code = 0;
        int digit;
        // Looks one character ahead, so i stops on the last digit and the outer loop's step moves
        // past it. All digits that follow are taken, and the mask keeps the low eight bits: "$141"
        // goes through $01 and $14 to $141, which is cut to $41.
        while (i + 1 < name.size() && (digit = hex_digit_value(name[i + 1])) >= 0) {
            code = ((code << 4) | static_cast<unsigned>(digit)) & 0xFF;
            ++i;
        }
        // Digits whose low byte is zero end the name too, as in "$00" or "$100".
        if (code == 0) {
            break;
        }
        decoded += static_cast<char>(code);
    }
    return decoded;
}

void autostart_from_cmdline(const std::string &name, int mode)
{
    std::string image, program;
    if (main_split_autostart_name(name.c_str(), &image, &program)) {
        autostart_autodetect(image.c_str(), program.c_str(), 0, mode);
    } else {
        // Uses the full name, not image, because a failed split may already have written the part
        // before the colon there.
        autostart_autodetect(name.c_str(), nullptr, 0, mode);
    }
}

// A disk or tape that cannot be attached is logged and start-up carries on. Player mode attaches
// nothing here but still drops the autostart request at the end.
void main_attach_from_cmdline()
{
    cmdline_startup_state &startup = cmdline_startup();
    if (!main_is_player_mode()) {
        if (startup.has_autostart) {
            autostart_from_cmdline(startup.autostart_name, startup.autostart_mode);
        }
        for (int unit = 8; unit <= 11; ++unit) {
            // The array starts at unit 8: unit 8 reads entry 0 and unit 11 entry 3.
            const std::string &disk = startup.disk_name[unit - 8];
            if (!disk.empty() && attach_disk(unit, disk.c_str()) < 0) {
                log_print_error(LOG_DEFAULT, "Cannot attach disk image `%s' to unit %d.",
                                disk.c_str(), unit);
            }
        }
        if (!startup.tape_name.empty() && tape_attach_image(1, startup.tape_name.c_str()) < 0) {
            log_print_error(LOG_DEFAULT, "Cannot attach tape image `%s'.",
                            startup.tape_name.c_str());
        }
    }
    // The request is used up here. The PSID check in main_program reads the same fields, so it has
    // to come before this call.
    startup.autostart_name.clear();
    startup.has_autostart = false;
}

}  // namespace

int main_split_autostart_name(const char *name, std::string *image, std::string *program)
{
    const std::string text = name;
    // Splits at the last colon, so the image path may contain colons but the program name may not:
    // "a:b.d64:game" gives "a:b.d64" and "game".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return 0;
    }
    *image = text.substr(0, colon);
    // Tells a real image part from a path that merely contains a colon. On this return *image has
    // been overwritten while *program is untouched, so callers must check the result before using
    // either.
    if (!file_is_readable(image->c_str())) {
        return 0;
    }
    *program = decode_program_name(text.substr(colon + 1));
    return 1;
}

int main_program(int argc, char **argv)
{
    // These two modes are needed long before main_check_arguments runs: player mode decides which
    // options get registered, and console mode whether windows are opened.
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-console") == 0) {
            main_set_console_mode(1);
        } else if (strcmp(argv[i], "-zsid") == 0) {
            main_set_player_mode(1);
        }
    }

    host_startup(&argc, argv);
    // Registered before the modules are created, so an exit at any later point runs the handler.
    if (atexit(host_exit_handler) != 0) {
        host_startup_error("atexit");
        return -1;
    }

    maincpu_interrupt_status_create();
    c64_setup_context();
    drive_create_contexts();
    maincpu_init_timing();
    sysfile_init(MACHINE_NAME);

    // Resources come first, and a failure there keeps the options from being registered at all.
    if (main_init_resources() < 0 || main_init_options() < 0) {
        return -1;
    }
    // Gives the keys their starting values before a configuration is read; player mode never loads
    // a file and builds on these.
    if (resource_set_factory_defaults() < 0) {
        host_startup_error("Cannot set defaults.\n");
        return -1;
    }
    if (!main_is_console_mode() && ui_setup_windows(&argc, argv) < 0) {
        host_startup_error("Cannot initialize the UI.\n");
        return -1;
    }
    if (main_is_player_mode()) {
        force_player_settings();
    } else {
        graphics_output_setup();
        // A configuration that cannot be loaded is not fatal: the factory values are set again,
        // and start-up ends only if that fails as well.
        if (resource_load_file(nullptr) < 0 && resource_set_factory_defaults() < 0) {
            host_startup_error("Cannot set defaults.\n");
            return -1;
        }
    }
    if (log_init() < 0) {
        host_startup_error("Cannot startup logging system.\n");
    }
    if (main_check_arguments(argc, argv) < 0) {
        return -1;
    }

    log_print_message(LOG_DEFAULT, "*** TAVO Version %s ***", TAVO_VERSION);
    log_print_message(LOG_DEFAULT, "Welcome to %s, the free portable %s Emulator.", "TAVO", "C64");

    if (!main_is_console_mode() && (ui_init_display_modes() < 0 || hostvideo_init() < 0)) {
        return -1;
    }

    const cmdline_startup_state &startup = cmdline_startup();
    // Checked before the modules are brought up, so a bad file ends the player early. Without a
    // file name the check is skipped.
    if (main_is_player_mode() && startup.has_autostart &&
        c64_psid_autodetect(startup.autostart_name.c_str()) < 0) {
        log_print_error(LOG_DEFAULT, "`%s' is not a valid PSID file.",
                        startup.autostart_name.c_str());
        return -1;
    }

    if (main_init_modules() < 0) {
        return -1;
    }
    main_attach_from_cmdline();

    log_print_message(LOG_DEFAULT, "Main CPU: starting at ($FFFC).");
    maincpu_mainloop();
}

// The calls are made whatever the mode, although player mode never ran joystick_init,
// disk_image_init or vdrive_init. A shutdown added here must therefore cope with a module that was
// not started.
void main_shutdown_all()
{
    c64_shutdown();
    autostart_shutdown();
    hostinput_shutdown();
    joystick_shutdown();
    sound_close();
    sid_shutdown();
    vsync_shutdown();
    printer_shutdown();
    graphics_output_teardown();
    fliplist_free_last_attached();
    attach_shutdown();
    tape_shutdown();
    trap_table_shutdown();
    keybuf_shutdown();
    keyboard_shutdown();
    mon_shutdown();
    console_destroy_all();
    cmdline_free();
    resource_free_registry();
    drive_shutdown();
    // May still log a pending count of repeated JAMs, so it has to stay ahead of
    // log_close_all_channels. It also destroys the alarm context and clock guard made by
    // maincpu_init_timing.
    maincpu_shutdown_timing();
    maincpu_shutdown();
    hostvideo_shutdown();
    ui_on_shutdown();
    sysfile_shutdown();
    log_close_all_channels();
    event_shutdown();
    fsdevice_resources_shutdown();
    disk_image_shutdown();
    c64_resources_shutdown();
    sysfile_free_resources();
    zfile_shutdown();
    ui_free_settings();
    log_close_file();
    log_free_resources();
    fliplist_shutdown();
    romset_free_resources();
    romset_archive_clear();
    cmdline_startup_clear();
    host_shutdown();
}
