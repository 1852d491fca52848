/*
 * Runs menu commands by number and checks which effects they have and in what order.
 * ui_run_command reaches the outside only through a table of functions; here each one writes a
 * line of text to a shared recorder and returns the answer a test has set. The machine's handler
 * sees a command first, and the general tables follow when it returns 0. Some commands only queue
 * a trap, so the quick snapshot tests call the trap functions themselves to see the work done.
 */
#include "services/uicommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/c64menus.h"
#include "services/menutables.h"
#include "support/scratch_files.h"

namespace {

// Records every effect as one line of text; dialogs and results come from
// the answers the test sets.
struct recorder {
    std::vector<std::string> calls;
    // Set by the code under test through the pause function and read back by it, so it lasts from
    // one command to the next within a test.
    int paused;
    std::string file;      // the file dialog's answer ("" = Cancel)
    int index;             // the entry the user picks in the dialog
    int autostart_result;  // results of the media and settings operations
    int attach_result;
    int save_result;
    // File names as the folder listing returns them, without the folder.
    std::vector<std::string> quicksnaps;
    // Put straight before a file name, so it must end in a separator.
    std::string folder;
    int write_result;
    int remove_result;
};
// Global because the functions below capture nothing and can reach it only by name.
recorder rec;

void note(const std::string &line) { rec.calls.push_back(line); }
// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
std::string text(const char *s) { return s ? s : "(null)"; }

// The entries are matched to the members of ui_command_ops by position alone. Two neighbours with
// the same signature, such as tape_detach and datasette, could be swapped without a compile error,
// so a new entry must go in at its member's place.
const ui_command_ops recording_ops = {
    [](void *) { note("post_close"); },
    [](ui_dialog d, void *) { note("dialog " + std::to_string(int(d))); },
    [](void *) { note("dialog_begin"); },
    [](void *) { note("dialog_end"); },
    [](void *, const char *title, unsigned int mask, int save, int style, int *index) {
        // The line holds title, type mask, save flag, style and the index passed in. It is written
        // before the index is replaced, so tests see the caller's default, and "none" stands for a
        // null index.
        note("select \"" + text(title) + "\" " + std::to_string(mask) + " " + std::to_string(save) +
             " " + std::to_string(style) + " " + (index ? std::to_string(*index) : "none"));
        if (index) {
            *index = rec.index;
        }
        return rec.file;
    },
    [](const char *t) { note("error " + text(t)); },
    [](const char *t) { note("info " + text(t)); },
    [](const char *state) { note("titles " + text(state)); },
    [](void *) { note("fullscreen"); },
    [] { note("help"); },
    [] { return rec.paused; },
    [](int paused) {
        // The new state is stored as well as noted, since the next command asks for it.
        rec.paused = paused;
        note("paused " + std::to_string(paused));
    },
    [](ui_trap trap, void *) { note("trap " + std::to_string(int(trap))); },
    [] { note("speed_restart"); },
    [](int hard) { note("reset " + std::to_string(hard)); },
    [](int drive) { note("drive_reset " + std::to_string(drive)); },
    [] { note("monitor"); },
    [](int printer) { note("formfeed " + std::to_string(printer)); },
    [](ui_event_command c) { note("event " + std::to_string(int(c))); },
    [] { note("joystick_swap"); },
    [](const char *file, int index) {
        note("autostart " + text(file) + " " + std::to_string(index));
        return rec.autostart_result;
    },
    [](int unit, const char *file) {
        note("tape_attach " + std::to_string(unit) + " " + text(file));
        return rec.attach_result;
    },
    [](int unit) { note("tape_detach " + std::to_string(unit)); },
    [](int command) { note("datasette " + std::to_string(command)); },
    [](int unit, const char *file) {
        note("disk_attach " + std::to_string(unit) + " " + text(file));
        return rec.attach_result;
    },
    [](int unit) { note("disk_detach " + std::to_string(unit)); },
    [](int unit) { note("fliplist_add " + std::to_string(unit)); },
    [](int unit) { note("fliplist_remove " + std::to_string(unit)); },
    [](int unit, int forward) {
        note("fliplist_next " + std::to_string(unit) + " " + std::to_string(forward));
    },
    [] {
        note("settings_save");
        return rec.save_result;
    },
    [] {
        note("settings_load");
        return rec.save_result;
    },
    [] { note("settings_defaults"); },
    [] { note("fliplists_save"); },
    [](const char *name) {
        note("toggle " + text(name));
        return 0;
    },
    [](const char *name, int value) {
        note("set " + text(name) + " " + std::to_string(value));
        return 0;
    },
    [] { return rec.quicksnaps; },
    [] { return rec.folder; },
    {[](const char *path) {
         // Remove and rename sit in a nested table of their own, hence the inner braces.
         note("remove " + text(path));
         return rec.remove_result;
     },
     [](const char *from, const char *to) {
         note("rename " + text(from) + " " + text(to));
         return 0;
     }},
    [](const char *path) {
        note("write " + text(path));
        return rec.write_result;
    },
    [](const char *path) {
        note("read " + text(path));
        return rec.write_result;
    },
};

std::vector<std::string> machine_calls;
// Returning 0 says that the command was not taken, so the general tables are tried next. The
// number is kept apart from rec.calls so that it does not mix with the effects.
int record_machine_command(int command, void *)
{
    machine_calls.push_back(std::to_string(command));
    return 0;
}

class UiCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears every answer to 0 or empty: not paused, every dialog cancelled and every
        // operation successful unless a test says otherwise.
        rec = {};
        rec.folder = "C64/";
        machine_calls.clear();
        // The functions, toggles, value groups and handler are global settings of the command
        // module, so they are installed afresh for each test.
        ui_set_command_ops(&recording_ops);
        ui_set_machine_toggles(c64ui_toggles);
        ui_set_machine_value_groups(cartmenu_value_groups);
        ui_set_machine_command_handler(record_machine_command);
    }
    void TearDown() override
    {
        // Undoes everything SetUp installed, so that no later test runs with these tables or
        // writes to this recorder.
        ui_machine_tables_reset();
        ui_set_command_ops(nullptr);
    }
    std::vector<std::string> run(int command)
    {
        // Drops the lines of earlier commands, so the result holds the effects of this one alone.
        // The other answers in rec stay as they are.
        rec.calls.clear();
        ui_run_command(command, nullptr);
        return rec.calls;
    }
};

using calls = std::vector<std::string>;

TEST_F(UiCommands, EachCommandHasItsEffect)
{
    struct row {
        int command;
        calls effects;
    };
    // Accelerators send the menu id plus 65536: 105665 is 40129 + 65536 and toggles the same
    // setting. Since rec.file is empty, every file dialog here counts as cancelled, so 40012 shows
    // its dialog and attaches nothing. 40083 asks for the end snapshot even though the first
    // dialog was cancelled.
    const row rows[] = {
        {40129, {"toggle WarpMode"}},
        {105665, {"toggle WarpMode"}},
        {105723, {"toggle Mouse"}},
        {40124, {"set Speed 10"}},
        {40141, {"set MachineVideoStandard -2"}},
        {40068, {"set CartridgeMode 1"}},
        {40126, {"dialog " + std::to_string(int(ui_dialog::custom_speed))}},
        {40012, {"dialog_begin", "select \"Attach disk image\" 41 0 2 -1", "dialog_end"}},
        {105537, {"post_close"}},
        {40001, {"post_close"}},
        {40999, {}},
        {40005, {"speed_restart", "reset 1"}},
        {105542, {"speed_restart", "reset 0"}},
        {40009, {"speed_restart", "drive_reset 2"}},
        {40022, {"disk_detach 8", "disk_detach 9", "disk_detach 10", "disk_detach 11"}},
        {40019, {"disk_detach 9"}},
        {40016, {"tape_detach 1"}},
        {40160, {"datasette 1"}},
        {40161, {"datasette 0"}},
        {40166, {"datasette 6"}},
        {105706, {"fliplist_add 8"}},
        {40173, {"fliplist_next 8 0"}},
        {40172, {"fliplist_next 8 1"}},
        {105720, {"joystick_swap"}},
        {105736, {"fullscreen"}},
        {105759, {"formfeed 0"}},
        {105760, {"formfeed 1"}},
        {40146, {"monitor"}},
        {40152, {"help"}},
        {40081, {"trap " + std::to_string(int(ui_trap::save_snapshot))}},
        {40080, {"trap " + std::to_string(int(ui_trap::load_snapshot))}},
        {40097, {"settings_defaults", "info Default settings restored."}},
        {40083,
         {"select \"Select start snapshot for event history\" 5 1 6 none",
          "select \"Select end snapshot for event history\" 5 1 7 none"}},
        {40084, {"event " + std::to_string(int(ui_event_command::record))}},
        {40085, {"event " + std::to_string(int(ui_event_command::playback))}},
        {105626, {"event " + std::to_string(int(ui_event_command::set_milestone))}},
        {40091, {"event " + std::to_string(int(ui_event_command::return_to_milestone))}},
        {40084 + menu_accelerator_flag, {}},
        // Fixed commands without an accelerator form ignore it.
        {40016 + menu_accelerator_flag, {}},
        // Machine ids reach no general table after the machine handler.
        {40043, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        // run clears only the effects, so the handler's list has to be emptied here.
        machine_calls.clear();
        EXPECT_EQ(run(r.command), r.effects);
        // The handler gets each command exactly once and with its accelerator bit still set, even
        // when the command has no effect.
        EXPECT_EQ(machine_calls, calls{std::to_string(r.command)});
    }
}

TEST_F(UiCommands, PauseFlipsAndWhilePausedMonitorIsNotRequested)
{
    // The parentheses keep the commas inside the braces from splitting the macro's arguments. The
    // state is set before the trap is queued, so the pause loop finds it already on.
    EXPECT_EQ(run(40003), (calls{"paused 1", "trap " + std::to_string(int(ui_trap::pause_loop))}));
    // Depends on the pause left by the line above; unpaused, the same command gives "monitor".
    EXPECT_EQ(run(40146), calls{});
    // While paused, the load dialog is opened directly between begin and end; unpaused, 40080
    // queues a trap instead.
    EXPECT_EQ(run(40080 + menu_accelerator_flag),
              (calls{"dialog_begin", "dialog " + std::to_string(int(ui_dialog::snapshot_load)),
                     "dialog_end"}));
    // The same command now ends the pause: the titles are refreshed and no trap is queued.
    EXPECT_EQ(run(105539), (calls{"paused 0", "titles resumed"}));
}

TEST_F(UiCommands, FileDialogsAttachOrAutostartWhatTheUserChose)
{
    struct row {
        int command;
        std::string file;
        int index;
        int result;
        calls effects;
    };
    // The numbers after the title are mask, save flag, style and starting index. The attach
    // dialogs start at -1, no entry picked, while autostart starts at 0. The autostart mask 57
    // holds all the bits of 49 and 41, the tape and disk masks.
    const std::string tape = "select \"Attach tape image\" 49 0 1 -1";
    const std::string disk = "select \"Attach disk image\" 41 0 2 -1";
    const std::string autostart = "select \"Autostart disk/tape image\" 57 0 3 0";
    // An empty file name ends the command after the dialog. In the attach dialogs the index
    // decides the rest: -1 attaches the image, while a picked entry such as 2 autostarts it
    // instead. An error is shown before dialog_end, so it still falls within the dialog's bracket.
    const row rows[] = {
        {40004, "", 0, 0, {autostart}},
        {40004, "game.d64", 0, 0, {autostart, "autostart game.d64 0"}},
        {40004,
         "bad.d64",
         0,
         -1,
         {autostart, "autostart bad.d64 0", "error Cannot autostart specified file."}},
        {40015, "game.tap", -1, 0, {"dialog_begin", tape, "tape_attach 1 game.tap", "dialog_end"}},
        {40015,
         "game.tap",
         -1,
         -1,
         {"dialog_begin", tape, "tape_attach 1 game.tap", "error Cannot attach specified file",
          "dialog_end"}},
        {40015, "game.t64", 2, 0, {"dialog_begin", tape, "autostart game.t64 2", "dialog_end"}},
        {105548, "a.d64", -1, 0, {"dialog_begin", disk, "disk_attach 9 a.d64", "dialog_end"}},
        {40011, "a.d64", -1, 0, {"dialog_begin", disk, "disk_attach 8 a.d64", "dialog_end"}},
        {40014,
         "a.d64",
         1,
         -1,
         {"dialog_begin", disk, "autostart a.d64 1", "error Cannot autostart specified file.",
          "dialog_end"}},
        {40013, "", -1, 0, {"dialog_begin", disk, "dialog_end"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.command) + " " + r.file);
        rec.file = r.file;
        rec.index = r.index;
        // Both results get the same value because each row reaches at most one of the two
        // operations.
        rec.autostart_result = r.result;
        rec.attach_result = r.result;
        EXPECT_EQ(run(r.command), r.effects);
    }
}

TEST_F(UiCommands, SettingsCommandsReportAndAlwaysSaveTheFliplists)
{
    rec.save_result = -1;
    // The fliplists are saved even though saving the settings failed; loading, below, leaves them
    // alone.
    EXPECT_EQ(run(40095),
              (calls{"settings_save", "error Cannot save settings.", "fliplists_save"}));
    EXPECT_EQ(run(40096), (calls{"settings_load", "error Cannot load settings."}));
    rec.save_result = 0;
    EXPECT_EQ(run(40095),
              (calls{"settings_save", "info Settings saved successfully.", "fliplists_save"}));
    EXPECT_EQ(run(40096), (calls{"settings_load", "info Settings loaded successfully."}));
}

TEST_F(UiCommands, QuickSnapshotsQueueTrapsAndWriteTheNextSlot)
{
    const std::string save_trap = "trap " + std::to_string(int(ui_trap::quicksnap_save));
    const std::string load_trap = "trap " + std::to_string(int(ui_trap::quicksnap_load));
    // With no quick snapshot in the folder there is nothing to load, so not even a trap is queued.
    EXPECT_EQ(run(40151), calls{});
    EXPECT_EQ(run(40150), calls{save_trap});
    rec.calls.clear();
    // The command only queued the trap; calling its function here does the work the trap stands
    // for. With an empty folder the first slot is 0.
    ui_trap_quicksnap_save();
    EXPECT_EQ(rec.calls, calls{"write C64/quicksnap0.tsf"});

    // quicksnapA has no digit for a slot and is ignored. The gaps at 1 and 3 to 8 make the next
    // save close up the numbers.
    rec.quicksnaps = {"quicksnap0.tsf", "quicksnap2.tsf", "quicksnapA.tsf", "quicksnap9.tsf"};
    EXPECT_EQ(run(105687), calls{load_trap});
    rec.calls.clear();
    ui_trap_quicksnap_load();
    // Loading takes the highest slot, the newest one.
    EXPECT_EQ(rec.calls, calls{"read C64/quicksnap9.tsf"});

    EXPECT_EQ(run(105686), calls{save_trap});
    rec.calls.clear();
    ui_trap_quicksnap_save();
    // Slots 0, 2 and 9 become 0, 1 and 2, and the new snapshot takes 3. The renames go upwards, so
    // each target is already free when its turn comes.
    EXPECT_EQ(rec.calls,
              (calls{"rename C64/quicksnap2.tsf C64/quicksnap1.tsf",
                     "rename C64/quicksnap9.tsf C64/quicksnap2.tsf", "write C64/quicksnap3.tsf"}));

    // The fake read returns write_result too, so this makes the load fail.
    rec.write_result = -1;
    rec.calls.clear();
    ui_trap_quicksnap_load();
    // The listing still ends at slot 9, so slot 3 comes from the save just made and not from a new
    // look at the folder.
    EXPECT_EQ(rec.calls, (calls{"read C64/quicksnap3.tsf", "error Cannot read snapshot image"}));
}

TEST_F(UiCommands, FailedQuickSnapshotDeleteWritesNothing)
{
    // Fills every slot, so a save must first delete the oldest, slot 0.
    for (int i = 0; i < quicksnap_slots; ++i) {
        rec.quicksnaps.push_back("quicksnap" + std::to_string(i) + ".tsf");
    }
    rec.remove_result = -1;
    run(40150);
    rec.calls.clear();
    ui_trap_quicksnap_save();
    // Stopping at the failed delete leaves the other snapshots in place: nothing is renamed over
    // slot 0 and nothing is written.
    EXPECT_EQ(rec.calls, (calls{"remove C64/quicksnap0.tsf", "error Can't write snapshot file."}));

    rec.remove_result = 0;
    rec.write_result = -1;
    run(40150);
    rec.calls.clear();
    ui_trap_quicksnap_save();
    // One delete, nine renames, one write and one error make 12. ASSERT ends the test on a shorter
    // list, because the two lines below would otherwise index past its end.
    ASSERT_EQ(rec.calls.size(), 12u);
    // After the renames the last slot is free, so the new snapshot goes to 9.
    EXPECT_EQ(rec.calls[10], "write C64/quicksnap9.tsf");
    EXPECT_EQ(rec.calls[11], "error Can't write snapshot file.");
}

}  // namespace
