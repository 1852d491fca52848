// What both host layers share: the cached names and paths, the start-up
// error box, the exit handler and the fatal-signal handlers. Each layer finds
// the executable's directory its own way and records the start-up state.
#pragma once

#include <string>

// The directory of the running executable, without a trailing separator.
std::string host_find_boot_path();
// Called by host_startup: the program's first argument and the current
// directory at start.
void host_remember_startup(const char *first_argument, std::string startup_dir);
