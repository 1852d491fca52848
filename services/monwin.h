// The monitor's console as each host gives it: the monitor window on
// Windows, standard input and output in the native console program.
#pragma once

#include <optional>
#include <string>

#include "core/lib.h"

struct console_private;

// A text console: its visible size and whether it may stay open while the
// machine runs a single step.
struct console_record {
    unsigned int columns;
    unsigned int rows;
    int can_stay_open;
    console_private *priv;
};

console_record *monwin_open();
// The console kept open over the last resume.
console_record *monwin_reuse();
void monwin_close();
// Every pane keeps what it shows, so the next display marks what changed.
void monwin_remember_state();
void monwin_refresh();
// The characters written, or a negative count when the console failed.
int monwin_print(const char *format, ...) TAVO_PRINTF(1, 2);
// A line typed into the console (without its line end), or nothing when a
// command line was posted meanwhile (the posted one then counts).
std::optional<std::string> monwin_read_line(const char *prompt, std::optional<std::string> *posted);
