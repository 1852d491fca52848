/*
 * Turns a menu or accelerator command number into calls of the host's operations. ui_run_command
 * reduces accelerator forms to plain ids for the fixed commands and falls back to the menu tables,
 * where an entry toggles a named setting or gives it a value. Work that must wait for an
 * instruction boundary is queued as a trap, and the ui_trap functions below are the bodies of the
 * snapshot traps. The quick-snapshot table in the shared state links both halves: a command scans
 * the folder into it, and the trap body later reads or plans from it.
 */
#include "services/uicommands.h"

#include "core/event.h"
#include "services/menutables.h"

namespace {

struct command_state {
    const ui_command_ops *ops;
    quicksnap_table quicksnaps;
};
// No operations are installed at start, which makes ui_run_command return at once.
command_state state = {nullptr, {{}, {}, -1, 0}};

constexpr int file_open = 0;
constexpr int file_save = 1;

// Fixed commands that accept their accelerator form too.
constexpr int accelerated_commands[] = {
    40001, 40003, 40005, 40006, 40011, 40012, 40013, 40014, 40015, 40022, 40080, 40081,
    40082, 40090, 40091, 40146, 40150, 40151, 40170, 40171, 40172, 40173, 40184, 40200,
};

// Maps an accelerator form to its plain id, but just for the listed commands. 40003 plus the flag
// gives 40003, while 40002 plus the flag comes back unchanged and so matches no fixed command.
int fixed_command_id(int command)
{
    if (command < menu_accelerator_flag) {
        return command;
    }
    for (int id : accelerated_commands) {
        if (command == id + menu_accelerator_flag) {
            return id;
        }
    }
    // Large ids that are commands in their own right, such as 105759, also leave here unchanged.
    return command;
}

// Dereferences without a test, so the operations must be installed before anything but
// ui_run_command or ui_set_command_ops is called.
const ui_command_ops &ops() { return *state.ops; }

void autostart_file(const std::string &file, int index)
{
    if (ops().autostart(file.c_str(), index) < 0) {
        ops().error_box("Cannot autostart specified file.");
    }
}

void flip_pause()
{
    if (!ops().is_paused()) {
        // The flag is set before the trap is queued, so it is already in place when the pause loop
        // runs.
        ops().set_paused(1);
        ops().queue_trap(ui_trap::pause_loop, nullptr);
    } else {
        ops().set_paused(0);
        ops().set_titles_state("resumed");
    }
}

void attach_tape_dialog(void *window)
{
    // Begin and end stay paired on each path, a cancelled dialog included.
    ops().dialog_begin(window);
    // Starting at -1 lets the test below tell a picked entry from a plain file: a picked one is
    // autostarted, a plain one is only attached to unit 1.
    int index = -1;
    const std::string file =
        ops().select_file(window, "Attach tape image", 0x31, file_open, 1, &index);
    if (!file.empty()) {
        if (index >= 0) {
            autostart_file(file, index);
        } else if (ops().tape_attach(1, file.c_str()) < 0) {
            ops().error_box("Cannot attach specified file");
        }
    }
    ops().dialog_end(window);
}

void autostart_dialog(void *window)
{
    // The index is not tested here, since a chosen file is autostarted whether or not an entry was
    // picked.
    int index = 0;
    const std::string file =
        ops().select_file(window, "Autostart disk/tape image", 0x39, file_open, 3, &index);
    if (!file.empty()) {
        autostart_file(file, index);
    }
}

// The two styles store the names in the event history's start and end
// snapshot keys themselves.
void history_files_dialog(void *window)
{
    ops().select_file(window, "Select start snapshot for event history", 0x05, file_save, 6,
                      nullptr);
    ops().select_file(window, "Select end snapshot for event history", 0x05, file_save, 7, nullptr);
}

void save_settings()
{
    if (ops().settings_save() < 0) {
        ops().error_box("Cannot save settings.");
    } else {
        ops().info_box("Settings saved successfully.");
    }
    // The fliplists are saved even when saving the settings failed.
    ops().fliplists_save();
}

void load_settings()
{
    if (ops().settings_load() < 0) {
        ops().error_box("Cannot load settings.");
    } else {
        ops().info_box("Settings loaded successfully.");
    }
}

// Runs a fixed command; false for an id that is none.
bool run_fixed_command(int id, void *window)
{
    // Returning true means the id is taken, even where the command had nothing to do; the menu
    // tables are then not searched.
    switch (id) {
    case 40001:
        ops().post_close(window);
        return true;
    case 40002:
        ops().open_dialog(ui_dialog::about, window);
        return true;
    case 40003:
        flip_pause();
        return true;
    case 40004:
        autostart_dialog(window);
        return true;
    case 40005:
    case 40006:
        ops().speed_restart();
        // 40005 asks for the hard reset (1), 40006 for the soft one (0).
        ops().machine_reset(id == 40005);
        return true;
    case 40007:
    case 40008:
    case 40009:
    case 40010:
        ops().speed_restart();
        // The operation takes an index from 0, not a unit number: 40009 resets drive index 2.
        ops().drive_reset(id - 40007);
        return true;
    case 40011:
    case 40012:
    case 40013:
    case 40014:
        ui_attach_disk_dialog(id, window);
        return true;
    case 40015:
        attach_tape_dialog(window);
        return true;
    case 40016:
        ops().tape_detach(1);
        return true;
    case 40018:
    case 40019:
    case 40020:
    case 40021:
        // Here the unit number itself is passed: 40020 - 40018 + 8 detaches unit 10.
        ops().disk_detach(id - 40018 + 8);
        return true;
    case 40022:
        for (int unit = 8; unit <= 11; ++unit) {
            ops().disk_detach(unit);
        }
        return true;
    case 40080:
        // A trap waits for an instruction boundary, so while paused the dialog is opened directly
        // instead of being queued.
        if (ops().is_paused()) {
            ui_trap_load_snapshot(window);
        } else {
            ops().queue_trap(ui_trap::load_snapshot, window);
        }
        return true;
    case 40081:
        ops().queue_trap(ui_trap::save_snapshot, window);
        return true;
    case 40082:
        ops().dialog_begin(window);
        ops().open_dialog(ui_dialog::media_file, window);
        ops().dialog_end(window);
        return true;
    case 40083:
        history_files_dialog(window);
        return true;
    case 40084:
        ops().event_command(ui_event_command::record);
        return true;
    case 40085:
        ops().event_command(ui_event_command::playback);
        return true;
    case 40090:
        ops().event_command(ui_event_command::set_milestone);
        return true;
    case 40091:
        ops().event_command(ui_event_command::return_to_milestone);
        return true;
    case 40095:
        save_settings();
        return true;
    case 40096:
        load_settings();
        return true;
    case 40097:
        ops().settings_defaults();
        ops().info_box("Default settings restored.");
        return true;
    case 40146:
        // The request is dropped while paused, yet the id still counts as handled.
        if (!ops().is_paused()) {
            ops().monitor_request();
        }
        return true;
    case 40150:
        // The scan comes before the trap is queued, so that the save is planned from the names now
        // in the folder.
        ui_scan_quicksnaps();
        ops().queue_trap(ui_trap::quicksnap_save, nullptr);
        return true;
    case 40151:
        ui_scan_quicksnaps();
        // With no quick snapshot in the folder nothing is queued and no message appears.
        if (state.quicksnaps.count > 0) {
            ops().queue_trap(ui_trap::quicksnap_load, nullptr);
        }
        return true;
    case 40152:
        ops().open_help();
        return true;
    case 40160:
        ops().datasette(1);
        return true;
    case 40161:
        ops().datasette(0);
        return true;
    case 40162:
    case 40163:
    case 40164:
    case 40165:
    case 40166:
        // The ids run in step with the datasette commands: 40162 sends 2 and 40166 sends 6.
        // Commands 1 and 0 have cases of their own above because their order is reversed.
        ops().datasette(id - 40160);
        return true;
    case 40170:
        ops().fliplist_add(8);
        return true;
    case 40171:
        ops().fliplist_remove(8);
        return true;
    case 40172:
    case 40173:
        ops().fliplist_next(8, id == 40172);
        return true;
    case 40184:
        ops().joystick_swap();
        return true;
    case 40200:
        ops().fullscreen_toggle(window);
        return true;
    case 105759:
    case 105760:
        // 105759 addresses printer 0 and 105760 printer 1.
        ops().printer_formfeed(id - 105759);
        return true;
    default:
        break;
    }

    struct dialog_command {
        int id;
        ui_dialog dialog;
    };
    static constexpr dialog_command dialogs[] = {
        {40098, ui_dialog::peripheral},    {40126, ui_dialog::custom_speed},
        {40143, ui_dialog::joystick},      {40144, ui_dialog::sound},
        {40174, ui_dialog::fliplist_load}, {40175, ui_dialog::fliplist_save},
        {40188, ui_dialog::datasette},     {40194, ui_dialog::contributors},
        {40195, ui_dialog::license},       {40196, ui_dialog::warranty},
        {40197, ui_dialog::options},       {40212, ui_dialog::ram},
    };
    // Commands that do nothing but open a dialog are kept as data; a new one needs just a row
    // here.
    for (const dialog_command &d : dialogs) {
        if (d.id == id) {
            ops().open_dialog(d.dialog, window);
            return true;
        }
    }
    return false;
}

}  // namespace

// Keeps the pointer, not a copy, so the structure must outlive its use.
void ui_set_command_ops(const ui_command_ops *ops) { state.ops = ops; }

void ui_run_command(int command, void *window)
{
    if (!state.ops) {
        return;
    }
    // The handler gets the command in its raw form, accelerator flag included, and its call does
    // not stop the steps below.
    if (ui_machine_command_handler handler = ui_machine_handler()) {
        handler(command, window);
    }
    if (run_fixed_command(fixed_command_id(command), window)) {
        return;
    }
    // The tables are searched with the raw command as well, not with the reduced id. An action of
    // neither kind does nothing.
    const menu_action action = menu_find_action(menu_installed_tables(), command);
    if (action.kind == menu_action_kind::toggle) {
        ops().toggle(action.name);
    } else if (action.kind == menu_action_kind::set_value) {
        ops().set_value(action.name, action.value);
    }
}

void ui_scan_quicksnaps() { quicksnap_scan(ops().quicksnap_list(), &state.quicksnaps); }

const quicksnap_table &ui_quicksnaps() { return state.quicksnaps; }

void ui_trap_quicksnap_save()
{
    // The plan is made from the table of the last scan, so ui_scan_quicksnaps has to run before
    // this.
    const quicksnap_plan plan = quicksnap_plan_save(&state.quicksnaps);
    const std::string folder = ops().quicksnap_folder();
    // A failed delete or rename would make the write overwrite the newest
    // earlier snapshot; nothing is written then.
    if (!quicksnap_run_steps(plan, folder, ops().files) ||
        ops().snapshot_write((folder + plan.name).c_str()) < 0) {
        ops().error_box("Can't write snapshot file.");
    }
}

void ui_trap_quicksnap_load()
{
    const quicksnap_table &table = state.quicksnaps;
    // The trap runs later than the command that queued it, so the table is tested again before
    // newest is used as an index.
    if (table.newest < 0) {
        return;
    }
    const std::string path = ops().quicksnap_folder() + table.names[table.newest];
    if (ops().snapshot_read(path.c_str()) < 0) {
        ops().error_box("Cannot read snapshot image");
    }
}

void ui_trap_load_snapshot(void *window)
{
    ops().dialog_begin(window);
    ops().open_dialog(ui_dialog::snapshot_load, window);
    ops().dialog_end(window);
}

void ui_trap_save_snapshot(void *window)
{
    ops().dialog_begin(window);
    ops().open_dialog(ui_dialog::snapshot_save, window);
    ops().dialog_end(window);
}

void ui_attach_disk_dialog(int command, void *window)
{
    ops().dialog_begin(window);
    // Drops the bits above the low 16, so that the command may be passed with flag bits set.
    const int id = command & 0xFFFF;
    // 40012 to 40014 select units 9 to 11; 40011 and any other id fall to unit 8.
    const int unit = id == 40012 ? 9 : id == 40013 ? 10 : id == 40014 ? 11 : 8;
    int index = -1;
    const std::string file =
        ops().select_file(window, "Attach disk image", 0x29, file_open, 2, &index);
    if (!file.empty()) {
        // A picked entry is autostarted, and the unit derived above then plays no part.
        if (index >= 0) {
            autostart_file(file, index);
        } else if (ops().disk_attach(unit, file.c_str()) < 0) {
            ops().error_box("Cannot attach specified file");
        }
    }
    ops().dialog_end(window);
}

void ui_event_command_run(ui_event_command command)
{
    // The state is read when the request runs, not when the menu item was chosen, so two record
    // requests in a row start and then stop a recording.
    switch (command) {
    case ui_event_command::record:
        if (event_is_recording()) {
            event_record_stop();
        } else {
            event_record_start();
        }
        break;
    case ui_event_command::playback:
        if (event_is_playing_back()) {
            event_playback_stop();
        } else {
            event_playback_start();
        }
        break;
    case ui_event_command::set_milestone:
        event_set_milestone();
        break;
    case ui_event_command::return_to_milestone:
        event_return_to_milestone();
        break;
    }
}
