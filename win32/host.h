// Windows-only parts of the host layer: the handles WinMain was given, for
// the window code.
#pragma once

#include <windows.h>

void host_set_instance(HINSTANCE instance, HINSTANCE previous_instance, int show_command);
HINSTANCE host_instance();
HINSTANCE host_previous_instance();
// How the first emulation window is shown.
int host_show_command();
