// The commands of the main menu and the accelerator table: the machine's
// handler sees each first, then the fixed commands run, then the menu
// tables. Window-system independent: every effect goes through the host's
// operations, which the Windows menu module fills and the tests record.
#pragma once

#include <string>
#include <vector>

#include "services/quicksnap.h"

// Commands deferred to a CPU trap: they run between two instructions.
enum class ui_trap { pause_loop, load_snapshot, save_snapshot, quicksnap_save, quicksnap_load };

// Dialogs a command opens modally for its window.
enum class ui_dialog {
    about,
    snapshot_load,
    snapshot_save,
    media_file,
    peripheral,
    custom_speed,
    joystick,
    sound,
    datasette,
    ram,
    fliplist_load,
    fliplist_save,
    contributors,
    license,
    warranty,
    options,
};

enum class ui_event_command { record, playback, set_milestone, return_to_milestone };

// The event history's menu commands: recording and playback each start or
// stop by the current state; the requests run as CPU traps.
void ui_event_command_run(ui_event_command command);

struct ui_command_ops {
    // Windows, dialogs and boxes.
    void (*post_close)(void *window);
    void (*open_dialog)(ui_dialog dialog, void *window);
    void (*dialog_begin)(void *window);
    void (*dialog_end)(void *window);
    // The file dialog: "" when cancelled. With an index the user may pick
    // an entry of the contents preview (-1 = none).
    std::string (*select_file)(void *window, const char *title, unsigned int mask, int save,
                               int style, int *index);
    void (*error_box)(const char *text);
    void (*info_box)(const char *text);
    void (*set_titles_state)(const char *state);  // every title becomes "%s (%s)"
    void (*fullscreen_toggle)(void *window);
    void (*open_help)();
    // Pause and traps.
    int (*is_paused)();
    void (*set_paused)(int paused);
    void (*queue_trap)(ui_trap trap, void *window);
    // The machine.
    void (*speed_restart)();
    void (*machine_reset)(int hard);
    void (*drive_reset)(int drive_index);
    void (*monitor_request)();
    void (*printer_formfeed)(int printer);
    void (*event_command)(ui_event_command command);
    void (*joystick_swap)();
    // Media.
    int (*autostart)(const char *file, int index);
    int (*tape_attach)(int unit, const char *file);
    void (*tape_detach)(int unit);
    void (*datasette)(int command);
    int (*disk_attach)(int unit, const char *file);
    void (*disk_detach)(int unit);
    void (*fliplist_add)(int unit);
    void (*fliplist_remove)(int unit);
    void (*fliplist_next)(int unit, int forward);
    // Settings.
    int (*settings_save)();
    int (*settings_load)();
    void (*settings_defaults)();
    void (*fliplists_save)();  // every unit's list to the default fliplist file
    int (*toggle)(const char *name);
    int (*set_value)(const char *name, int value);
    // Quick snapshots: the names in the folder, the folder (ending with the
    // separator), the file operations and the snapshot itself.
    std::vector<std::string> (*quicksnap_list)();
    std::string (*quicksnap_folder)();
    quicksnap_files files;
    int (*snapshot_write)(const char *path);
    int (*snapshot_read)(const char *path);
};

// Installed by the host before the first command; kept until the next call.
void ui_set_command_ops(const ui_command_ops *ops);

// One command (accelerator forms included) for the window.
void ui_run_command(int command, void *window);

// The quick-snapshot table and the bodies of the deferred commands.
void ui_scan_quicksnaps();
const quicksnap_table &ui_quicksnaps();
void ui_trap_quicksnap_save();
void ui_trap_quicksnap_load();
void ui_trap_load_snapshot(void *window);
void ui_trap_save_snapshot(void *window);
void ui_attach_disk_dialog(int command, void *window);
