// The machine's init, reset and shutdown orders in the normal, console and
// player machines, start-up without ROMs, and a boot of the test ROM set.
#include "c64/c64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "c64/c64rom.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "support/machine_fixture.h"
#include "video/vicii/vicii.h"

namespace {

// The VIC-II lets go of the canvas its keys made only when it is torn down
// after a set-up: tests that never set it up do both before its keys go.
void release_vicii_canvas()
{
    vicii_setup(0, c64_vicii_machine());
    vicii_teardown();
}

std::vector<std::string> steps;
// The observer is a plain function and carries no state of its own, so the steps go to a file-wide
// list that has to be cleared between phases.
void record_step(const char *name) { steps.emplace_back(name); }

using step_list = std::vector<std::string>;

// Compared as whole lists, so an added, missing or moved step fails the tests. Moving a step in
// the machine's code needs the same change here.
const step_list normal_init = {
    "open_log",
    "mem_load_roms",
    "trap_table_init",
    "serial_init",
    "serial_iec_devices_init",
    "serial_realdrive_init",
    "attach_init",
    "rs232dev_init",
    "c64_rsuser_init",
    "printer_init",
    "tape_init",
    "datasette_init",
    "drive_init",
    "autostart_init",
    "vicii_setup",
    "cia1_init",
    "cia2_init",
    "ieee488_tpi_init",
    "acia_init",
    "c64_keyboard_init_restore",
    "mon_init",
    "vsync_init",
    "sound_setup",
    "keybuf_init",
    "c64ui_init",
    "reu_init",
    "tfe_init",
    "mouse_init",
    "iec_init",
    "iec_late_init",
    "cartridge_init",
};
// Leaves out the serial bus, drive, printer, tape and cartridge steps of the normal machine, and
// sets up the player's driver between the ROM load and the VIC-II.
const step_list player_init = {
    "open_log", "mem_load_roms", "psid_init_driver", "vicii_setup", "cia1_init",  "cia2_init",
    "mon_init", "vsync_init",    "sound_setup",      "keybuf_init", "c64ui_init",
};
const step_list normal_reset = {
    "serial_reset",      "cia1_reset",        "cia2_reset",      "sid_reset_registers",
    "ieee488_tpi_reset", "acia_reset",        "rsuser_reset",    "rs232dev_reset",
    "printer_reset",     "vicii_reset_state", "cartridge_reset", "drive_reset_all",
    "datasette_reset",   "reu_reset",
};
const step_list player_reset = {
    "serial_reset",        "cia1_reset",        "cia2_reset",
    "sid_reset_registers", "vicii_reset_state", "psid_init_tune",
};
const step_list normal_shutdown = {
    "attach_detach_all_at_exit",
    "tape_detach_image",
    "cartridge_detach",
    "cia1_free_context",
    "cia2_free_context",
    "ieee488_tpi_context_free",
    "vicii_teardown",
    "rsuser_shutdown",
    "acia_shutdown",
    "reu_shutdown",
    "tfe_shutdown",
    "c64ui_shutdown",
    "mem_roms_shutdown",
};
// Lacks the detach of the attached images and the rsuser and acia shutdowns, and closes the player
// window just before the user interface goes.
const step_list player_shutdown = {
    "tape_detach_image",         "cartridge_detach", "cia1_free_context", "cia2_free_context",
    "ieee488_tpi_context_free",  "vicii_teardown",   "reu_shutdown",      "tfe_shutdown",
    "c64ui_player_window_close", "c64ui_shutdown",   "mem_roms_shutdown",
};

class C64 : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        steps.clear();
    }

    struct orders {
        step_list init, reset, shutdown;
    };
    // Copies the steps after each phase and clears the list in between. The init is checked with
    // EXPECT_EQ because ASSERT_EQ returns without a value and does not compile in a function that
    // returns one. The observer is removed at the end so that later calls record nothing here.
    orders run_machine()
    {
        orders o;
        machine_set_step_observer(record_step);
        EXPECT_EQ(machine_init(), 0) << log_text();
        o.init = steps;
        steps.clear();
        c64_reset();
        o.reset = steps;
        steps.clear();
        c64_shutdown();
        o.shutdown = steps;
        machine_set_step_observer(nullptr);
        return o;
    }
};

TEST_F(C64, OrdersOfTheNormalMachine)
{
    main_set_console_mode(0);
    machine_set_step_observer(record_step);
#ifdef _WIN32
    EXPECT_EQ(machine_init(), 0);
    EXPECT_EQ(steps, normal_init);
    steps.clear();
    c64_reset();
    EXPECT_EQ(steps, normal_reset);
#else
    // The native host gives the VIC-II no canvas; with a user interface
    // that fails the init right there.
    EXPECT_EQ(machine_init(), -1);
    // The step is recorded before it fails, so vicii_setup itself belongs to the expected steps;
    // vicii + 1 is the exclusive end of that range.
    const auto vicii = std::find(normal_init.begin(), normal_init.end(), "vicii_setup");
    EXPECT_EQ(steps, step_list(normal_init.begin(), vicii + 1));
#endif
    steps.clear();
    // On the native host this follows an init that stopped half-way, and the shutdown is still
    // expected to run its full list.
    c64_shutdown();
    EXPECT_EQ(steps, normal_shutdown);
}

// Without a user interface a missing canvas would not stop the init.
TEST_F(C64, OrdersOfTheConsoleMachine)
{
    const orders o = run_machine();
    EXPECT_EQ(o.init, normal_init);
    EXPECT_EQ(o.reset, normal_reset);
    EXPECT_EQ(o.shutdown, normal_shutdown);
}

TEST_F(C64, OrdersOfThePlayerMachine)
{
    // Set before the init, because the mode decides which steps all three phases run.
    c64_set_player_mode(1);
    const orders o = run_machine();
    EXPECT_EQ(o.init, player_init);
    EXPECT_EQ(o.reset, player_reset);
    EXPECT_EQ(o.shutdown, player_shutdown);
}

TEST_F(C64, KeyAndOptionRegistrationOrders)
{
    const step_list keys = {
        "trap_register_resources",
        "vsync_register_resources",
        "video_register_color_resources",
        "video_register_platform_resources",
        "c64_machine_register_resources",
        "cartridge_export_clear_all",
        "reu_resources_init",
        "tfe_resources_init",
        "vicii_register_resources",
        "sound_register_resources",
        "sid_register_resources",
        "acia_resources_init",
        "rs232dev_resources_init",
        "rsuser_resources_init",
        "iec_device_resources_init",
        "printer_resources_init",
        "mouse_resources_init",
        "drive_register_resources",
        "datasette_resources_init",
        "cartridge_resources_init",
    };
    const step_list options = {
        "trap_register_options",
        "vsync_register_options",
        "hostvideo_register_options",
        "c64_machine_register_options",
        "reu_cmdline_options_init",
        "tfe_cmdline_options_init",
        "vicii_register_options",
        "sound_register_options",
        "sid_register_options",
        "acia_cmdline_options_init",
        "rs232dev_cmdline_options_init",
        "rsuser_cmdline_options_init",
        "iec_device_cmdline_options_init",
        "printer_cmdline_options_init",
        "mouse_cmdline_options_init",
        "drive_register_options",
        "datasette_cmdline_options_init",
        "cartridge_cmdline_options_init",
    };
    const step_list key_shutdown = {
        "serial_shutdown",
        "video_release_platform_resources",
        "c64_machine_free_resources",
        "reu_resources_shutdown",
        "tfe_resources_shutdown",
        "sound_release_resources",
        "rs232dev_resources_shutdown",
        "printer_resources_shutdown",
        "drive_free_resources",
        "cartridge_resources_shutdown",
    };
    // Registers everything anew for both modes. The old keys, registry and options are torn down
    // first, and the mode is set before the registration because the lists depend on it. The
    // second round shuts the keys down again right after the first has done so.
    for (int player : {0, 1}) {
        SCOPED_TRACE(player ? "player" : "normal");
        if (!player) {
            release_vicii_canvas();
        }
        c64_resources_shutdown();
        resource_free_registry();
        cmdline_free();
        c64_set_player_mode(player);
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(cmdline_init(), 0);
        // Hooked up after the teardown, so that the list starts with the first registration.
        machine_set_step_observer(record_step);
        steps.clear();
        ASSERT_EQ(c64_resources_init(), 0);
        step_list expected_keys = keys;
        // The player registers the same keys and one more at the end, but just three groups of
        // options.
        if (player) {
            expected_keys.push_back("psid_resources_init");
        }
        EXPECT_EQ(steps, expected_keys);
        steps.clear();
        ASSERT_EQ(c64_cmdline_options_init(), 0);
        const step_list player_options = {"sound_register_options", "sid_register_options",
                                          "psid_cmdline_options_init"};
        EXPECT_EQ(steps, player ? player_options : options);
        release_vicii_canvas();
        // Cleared after the canvas release, so that its set-up and teardown cannot end up in the
        // shutdown list.
        steps.clear();
        c64_resources_shutdown();
        EXPECT_EQ(steps, key_shutdown);
        machine_set_step_observer(nullptr);
    }
    cmdline_free();
}

TEST_F(C64, WithoutRomFilesTheInitFailsAndShutdownCopes)
{
    // Without the KERNAL the init stops in its second step, before the VIC-II is set up, so the
    // canvas is released by hand. The two shutdowns cover a machine that was not fully built and
    // one that is already shut down.
    std::filesystem::remove(dir_.file("kernal"));
    machine_set_step_observer(record_step);
    EXPECT_EQ(machine_init(), -1);
    EXPECT_EQ(steps, (step_list{"open_log", "mem_load_roms"}));
    EXPECT_NE(log_text().find("C64MEM: Error - Couldn't load kernal ROM `kernal'."),
              std::string::npos)
        << log_text();
    release_vicii_canvas();
    c64_shutdown();
    c64_shutdown();
}

TEST_F(C64, InitInstallsTheSerialTrapsInTheFetchImageOnly)
{
    ASSERT_EQ(machine_init(), 0);
    // Offset 0x0D24 is address 0xED24, as the KERNAL starts at 0xE000. The trap puts 0x00 over the
    // JSR opcode 0x20 in the image for instruction fetches, while a program that reads the ROM
    // still sees the real byte.
    EXPECT_EQ(mem_kernal_trap_rom[0x0D24], 0x00) << "the serial traps are in";
    EXPECT_EQ(mem_kernal_rom[0x0D24], 0x20) << "data reads see the ROM";
}

TEST_F(C64, ReloadedKernalGetsTheTrapsAgain)
{
    ASSERT_EQ(machine_init(), 0);
    write_bytes(dir_.file("kernal.copy"), kernal);
    // Setting the name loads the file, whose bytes have no traps in them; the five offsets check
    // that the traps are put in once more and that the data image equals the file.
    ASSERT_EQ(resource_set_value("KernalName", "kernal.copy"), 0);
    for (size_t at : {0x0D24u, 0x0D36u, 0x0D40u, 0x0E13u, 0x0EA9u}) {
        EXPECT_EQ(mem_kernal_trap_rom[at], 0x00) << std::hex << at;
        EXPECT_EQ(mem_kernal_rom[at], kernal[at]) << std::hex << at;
    }
}

TEST_F(C64, BootsTheTestRomSetFromItsResetVector)
{
    ASSERT_EQ(machine_init(), 0);
    interrupt_raise_reset(maincpu_int_status);
    // The test ROM leaves its results in RAM: the operand of its first store at 0x0200, the first
    // BASIC byte at 0x0201, the revision byte at 0x0202 and a ramp from 0 to 255 at 0x0300.
    maincpu_run_for(50000);
    EXPECT_EQ(mem_ram[0x0200], 0x4B) << "the KERNAL ran";
    EXPECT_EQ(mem_ram[0x0201], basic[0]) << "BASIC mapped";
    EXPECT_EQ(mem_ram[0x0202], 0x03) << "revision byte";
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mem_ram[0x0300 + i], i);
    }
}

TEST_F(C64, PatchedKernalIsWhatTheCpuExecutes)
{
    // The immediate operand of the KERNAL's first store, and the revision.
    constexpr uint8_t mark[4][1] = {{0x4B}, {0x4B}, {0x4B}, {0x50}};
    constexpr uint8_t revision[4][1] = {{0x00}, {0x03}, {0x43}, {0x64}};
    // A row gives an address, a length and the bytes for four ROM revisions. Patching to 100 picks
    // the fourth column, so 0xE00D becomes 0x50 and 0xFF80 becomes 0x64.
    const kernal_patch_row rows[] = {
        {0xE00D, 1, {mark[0], mark[1], mark[2], mark[3]}},
        {0xFF80, 1, {revision[0], revision[1], revision[2], revision[3]}},
    };
    ASSERT_EQ(machine_init(), 0);
    // Address 0xE00D is offset 0x000D in the image. If the test KERNAL changes, this stops the
    // test before the patch hits some other byte.
    ASSERT_EQ(mem_kernal_rom[0x000D], 0x4B) << "the test KERNAL moved";
    ASSERT_EQ(patch_rom_with_table("100", rows), 0);
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(50000);
    EXPECT_EQ(mem_ram[0x0200], 0x50);
    EXPECT_EQ(mem_ram[0x0202], 0x64);
}

TEST_F(C64, PlayTimeOfLongTunes)
{
    struct play_case {
        int standard;
        unsigned frames;
        int seconds;
    };
    // Six seconds' worth of cycles in frames is six frames' worth of cycles in
    // seconds; the product of the last rows does not fit 32 bits.
    const play_case cases[] = {
        {-1, 0, 0},
        {-1, 50, 0},
        {-1, 51, 1},
        {-1, 985248 * 6, 19656 * 6},
        {-2, 1022730 * 6, 17095 * 6},
        {-1, 4000000000u, 79801227},
    };
    for (const play_case &c : cases) {
        ASSERT_EQ(resource_set_value("MachineVideoStandard", c.standard), 0);
        // The result is frames times cycles per frame, divided by cycles per second and rounded
        // down. At 19656 cycles a frame and 985248 a second, 50 frames make 982800 cycles and 0
        // seconds, and 51 make 1002456 and 1 second.
        EXPECT_EQ(c64_play_time_seconds(c.frames), c.seconds) << c.frames;
    }
}

TEST_F(C64, SmallHooks)
{
    ASSERT_EQ(machine_init(), 0);
    EXPECT_EQ(c64_keymap_count(), 2);
    EXPECT_EQ(c64_tape_header_type(), 3);
    // A null argument has to be answered with -1, here and for the screenshot below.
    EXPECT_EQ(c64_psid_autodetect(nullptr), -1);
    EXPECT_EQ(c64_restore_key_hook(1), 1);
    EXPECT_EQ(c64_get_canvas(1), nullptr);
    EXPECT_EQ(c64_screenshot(nullptr, nullptr), -1);
}

}  // namespace
