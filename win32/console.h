// Console windows: text terminals with line input, history, marking and a
// log file, shown top-level or as an MDI child. Consoles are known by name;
// opening a name again reuses its grid, history and log file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/lib.h"
#include "services/monwin.h"

// Messages between a console and the MDI frame it lives in.
constexpr UINT CONSOLE_END_INPUT = WM_USER;     // to the console: as Enter, no new line
constexpr UINT CONSOLE_CLOSED = WM_USER + 1;    // to the frame: the console pane closes
constexpr UINT CONSOLE_RELAYOUT = WM_USER + 2;  // to the frame: the pane's size changed

// With an MDI client the console becomes its child with the name as title,
// `style` added to the overlapped-window style. Without one, full screen of
// `fullscreen_window` is suspended while the console is open and the window
// goes to its remembered position.
console_record *console_open(const char *name, HWND *window, HWND fullscreen_window,
                             HWND mdi_client, DWORD style, int x, int y, int width, int height);
// 0, or -1 when the user pressed Escape meanwhile.
int console_print(console_record *console, const char *format, ...) TAVO_PRINTF(2, 3);
int console_write(console_record *console, const char *text);
// The line typed, without its line end. Closing a top-level console types
// its close text; closing an MDI console ends the read with no line.
std::optional<std::string> console_read_line(console_record *console, const char *prompt);
// The console's window, or NULL when it is closed.
HWND console_window(const console_record *console);
// Closes the console's window (the console itself lives on).
void console_close(console_record *console);
