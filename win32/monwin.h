// The monitor window: an MDI frame with menu and tool bar, the console pane
// and any number of disassembly and register panes, laid out as
// "MonitorDimensions" remembers.
#pragma once

#include <windows.h>

#include <vector>

#include "services/monview.h"
#include "services/monwin.h"

// Private pane messages.
constexpr UINT MONWIN_SELECT_MEMSPACE = WM_USER + 257;  // wparam: 42016, 42017 or 42018
constexpr UINT MONWIN_QUERY_KIND = WM_USER + 258;       // lparam: int * for 2 or 3
constexpr UINT MONWIN_REMEMBER_STATE = WM_USER + 259;
constexpr UINT MONWIN_UPDATE = WM_USER + 260;

// Posts a command line for the monitor's next read: echoed into the console
// pane, then `notify` wakes the read.
void mon_feed_input_line(console_record *console, const char *line, void (*notify)());
// Ends the console pane's line read so that the posted line is taken.
void monwin_wake_input();
// Stores the placements of the frame and its panes in "MonitorDimensions".
void monwin_save_dimensions();
// The frame, or NULL while the monitor window is closed.
HWND monwin_frame();
// True for the frame and its panes, whose keys are their own (the
// emulation's accelerators do not apply there).
bool monwin_owns_window(HWND window);
// Greys or enables the memory-space items for the pane and its memory space.
void monwin_update_memspace_menu(HWND pane, int memspace);
// Tests give the panes views and registers of their own; NULL restores
// the monitor's.
void monwin_set_sources(const mon_view_source *view,
                        std::vector<mon_register_entry> (*registers)(int memspace));
