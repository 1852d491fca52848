/*
 * Keeps one timing record for the current video standard and passes its figures to the modules
 * that run on them. Setting the video standard resource stores the value and calls
 * machine_change_timing, which replaces the record, notifies the modules in a fixed order and ends
 * with a reset request. The other resource setters store a flag, number or string, and the three
 * ROM names also go to their loaders. Registration covers the keyboard's keys and options as well,
 * and freeing the resources returns the standard to its unset value.
 */
#include "c64/c64machine.h"

#include <cstring>

#include "c64/c64.h"
#include "c64/c64rom.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/keyboard.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/debug.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "services/storage.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "video/vicii/vicii.h"

// 0 until the factory value is set, so that the first setting applies too.
int c64_video_standard;
int c64_acia_de_enabled;
log_channel c64_log = LOG_DEFAULT;
int c64_emuid_enabled;

namespace {

struct standard_timing {
    int standard;
    machine_timing timing;
};

// Cycles per frame are cycles per line times lines, 63 * 312 = 19656 for PAL, and the refresh rate
// is the clock divided by that, about 50.12. The figures of a row have to be changed together.
constexpr standard_timing timings[] = {
    {MACHINE_SYNC_PAL, {63, 19656, 985248, 985248.0 / 19656, 312}},
    {MACHINE_SYNC_NTSC, {65, 17095, 1022730, 1022730.0 / 17095, 263}},
    {MACHINE_SYNC_NTSCOLD, {64, 16768, 1022730, 1022730.0 / 16768, 262}},
};

// Starts as the PAL row, so the record holds usable, non-zero figures before any standard has been
// set; c64_get_line_cycle divides by them.
machine_timing timing = timings[0].timing;

char *chargen_name;
char *kernal_name;
char *basic_name;
char *kernal_revision;
int romset_chargen;
int romset_kernal;
int romset_basic;

machine_step_observer step_observer;

int set_video_standard(int value, int)
{
    if (value != MACHINE_SYNC_PAL && value != MACHINE_SYNC_NTSC && value != MACHINE_SYNC_NTSCOLD) {
        return -1;
    }
    // An unchanged value must not get through, since every change of timing requests a hard reset.
    if (value == c64_video_standard) {
        return 0;
    }
    // The value is stored before the change because the VIC-II follows this variable when
    // machine_change_timing reaches it.
    c64_video_standard = value;
    machine_change_timing(value);
    return 0;
}

// A changed name loads its ROM at once; before the machine init the loaders
// do nothing, so the configuration only names the files.
int set_rom_name(char **variable, const char *value, int (*load)(const char *))
{
    // Null is never treated as equal, so the first setting, which finds no name stored, always
    // goes on to the loader.
    if (*variable != nullptr && value != nullptr && strcmp(*variable, value) == 0) {
        return 0;
    }
    str_assign_copy(variable, value);
    return load(*variable);
}

int set_chargen_name(const char *value, int)
{
    return set_rom_name(&chargen_name, value, mem_load_chargen);
}
int set_kernal_name(const char *value, int)
{
    return set_rom_name(&kernal_name, value, mem_load_kernal);
}
int set_basic_name(const char *value, int)
{
    return set_rom_name(&basic_name, value, mem_load_basic);
}

int set_int(int *variable, int value)
{
    *variable = value;
    return 0;
}
int set_romset_chargen(int value, int) { return set_int(&romset_chargen, value); }
int set_romset_kernal(int value, int) { return set_int(&romset_kernal, value); }
int set_romset_basic(int value, int) { return set_int(&romset_basic, value); }
int set_acia_de(int value, int) { return set_int(&c64_acia_de_enabled, value ? 1 : 0); }

int set_emuid(int value, int)
{
    // A cartridge owns I/O-2 while it is attached.
    if (value && cartridge_get_active_type() != CARTRIDGE_NONE) {
        // Only switching on is refused; a zero is accepted with a cartridge attached too.
        return -1;
    }
    return set_int(&c64_emuid_enabled, value ? 1 : 0);
}

// The text is stored without a check and the loaded KERNAL stays as it is. The value is looked up
// when a KERNAL is next loaded or checked, and patch_rom rejects a malformed revision then.
int set_kernal_revision(const char *value, int)
{
    str_assign_copy(&kernal_revision, value);
    return 0;
}

constexpr resource_declaration resources[] = {
    resource_int("MachineVideoStandard", MACHINE_SYNC_PAL, &c64_video_standard, set_video_standard),
    resource_string("ChargenName", "chargen", &chargen_name, set_chargen_name),
    resource_int("RomsetChargenName", 0, &romset_chargen, set_romset_chargen),
    resource_string("KernalName", "kernal", &kernal_name, set_kernal_name),
    resource_int("RomsetKernalName", 1, &romset_kernal, set_romset_kernal),
    resource_string("BasicName", "basic", &basic_name, set_basic_name),
    resource_int("RomsetBasicName", 0, &romset_basic, set_romset_basic),
    resource_int("EmuID", 0, &c64_emuid_enabled, set_emuid),
    resource_string("KernalRev", "", &kernal_revision, set_kernal_revision),
    resource_int("AciaDE", 0, &c64_acia_de_enabled, set_acia_de),
    resource_int("SidStereoAddressStart", 0xDE00, &sid_stereo_address_start,
                 sid_set_stereo_address_start),
    RESOURCE_END,
};

constexpr cmdline_option options[] = {
    cmdline_set("-pal", "MachineVideoStandard", MACHINE_SYNC_PAL, "Use PAL sync factor"),
    cmdline_set("-ntsc", "MachineVideoStandard", MACHINE_SYNC_NTSC, "Use NTSC sync factor"),
    cmdline_set("-ntscold", "MachineVideoStandard", MACHINE_SYNC_NTSCOLD,
                "Use old NTSC sync factor"),
    cmdline_set_arg("-kernal", "KernalName", "<name>", "Specify name of Kernal ROM image"),
    cmdline_set_arg("-basic", "BasicName", "<name>", "Specify name of BASIC ROM image"),
    cmdline_set_arg("-chargen", "ChargenName", "<name>",
                    "Specify name of character generator ROM image"),
    cmdline_set("-emuid", "EmuID", 1, "Enable emulator identification"),
    cmdline_set("+emuid", "EmuID", 0, "Disable emulator identification"),
    cmdline_set_arg("-kernalrev", "KernalRev", "<revision>",
                    "Patch the Kernal ROM to the specified <revision>"),
    cmdline_set("-acia1", "AciaDE", 1, "Enable the $DE** ACIA RS232 interface emulation"),
    cmdline_set("+acia1", "AciaDE", 0, "Disable the $DE** ACIA RS232 interface emulation"),
    CMDLINE_END,
};

// The callable runs before this returns, so the steps can capture the caller's locals by
// reference.
template <typename F>
void step(const char *name, F &&run)
{
    machine_note_step(name);
    run();
}

}  // namespace

// The reference is to the live record, whose contents change with the video standard. A caller
// that needs the old figures across a change has to copy them.
const machine_timing &machine_get_timing() { return timing; }

int c64_get_cycles_per_second() { return timing.cycles_per_second; }

void machine_change_timing(int standard)
{
    const standard_timing *found = nullptr;
    for (const standard_timing &t : timings) {
        if (t.standard == standard) {
            found = &t;
        }
    }
    // An unknown standard is logged, but the steps below still run with the figures already in the
    // record, the reset request included.
    if (found == nullptr) {
        log_print_error(c64_log, "Unknown machine timing.");
    } else {
        timing = found->timing;
    }
    const machine_timing t = timing;
    step("vsync_set_timing", [&] { vsync_set_timing(t.refresh_rate, t.cycles_per_second); });
    step("sound_set_clock_parameters", [&] {
        sound_set_clock_parameters(static_cast<unsigned>(t.cycles_per_second),
                                   static_cast<unsigned>(t.cycles_per_frame));
    });
    step("debug_set_machine_parameter",
         [&] { debug_set_machine_parameter(t.cycles_per_line, t.lines_per_frame); });
    step("drive_set_machine_clock_rate",
         [&] { drive_set_machine_clock_rate(t.cycles_per_second); });
    step("iec_device_set_clock_rate", [&] { iec_device_set_clock_rate(t.cycles_per_second); });
    step("sid_set_machine_clock", [&] { sid_set_machine_clock(t.cycles_per_second); });
    // The main CPU's clock guard may not exist yet when a standard is set. The test sits inside
    // the step, so the observer is told the same sequence either way.
    step("clock_guard_set_base", [&] {
        if (maincpu_clock_guard != nullptr) {
            clock_guard_set_base(maincpu_clock_guard, static_cast<CLOCK>(t.cycles_per_frame));
        }
    });
    step("vicii_apply_video_standard", [] { vicii_apply_video_standard(); });
    // The reset is requested last, when the modules above have all been given the new figures.
    step("machine_request_reset", [] { machine_request_reset(MACHINE_RESET_HARD); });
}

void c64_get_line_cycle(unsigned int *line, int *cycle)
{
    const auto cpl = static_cast<CLOCK>(timing.cycles_per_line);
    *line = static_cast<unsigned>((maincpu_clk / cpl) % static_cast<CLOCK>(timing.lines_per_frame));
    *cycle = static_cast<int>(maincpu_clk % cpl);
}

// Returns 0 for an acceptable start and -1 otherwise. The first range begins after the main SID's
// 32 bytes at $D400, and both upper limits leave room for 32 bytes: $D7E0 ends at $D7FF and $DFE0
// at $DFFF. Colour RAM and the CIAs lie between the ranges.
int c64_check_sid_stereo_address(int address)
{
    return (address >= 0xD420 && address <= 0xD7E0) || (address >= 0xDE00 && address <= 0xDFE0)
               ? 0
               : -1;
}

// The keymap keys and options sit with the machine's own.
int c64_machine_register_resources()
{
    // The keyboard's keys are registered only once the machine's table has gone in; a failure of
    // either gives a negative result.
    return resource_register_table(resources) < 0 ? -1 : keyboard_resources_init();
}

int c64_machine_register_options()
{
    return cmdline_register_table(options) < 0 ? -1 : keyboard_cmdline_options_init();
}

// The names are set to null after being freed because set_rom_name compares against the old one.
// The standard returns to 0, which matches no MACHINE_SYNC value, so the next registration applies
// its timing again.
void c64_machine_free_resources()
{
    for (char **name : {&chargen_name, &kernal_name, &basic_name, &kernal_revision}) {
        mem_free(*name);
        *name = nullptr;
    }
    keyboard_resources_shutdown();
    c64_video_standard = 0;
}

void machine_set_step_observer(machine_step_observer observer) { step_observer = observer; }

void machine_note_step(const char *name)
{
    if (step_observer != nullptr) {
        step_observer(name);
    }
}
