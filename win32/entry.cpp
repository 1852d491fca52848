// The Windows program's entry point.

#include <windows.h>

#include <cstdlib>

#include "app/main.h"
#include "services/platform.h"
#include "win32/host.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line,
                   int show_command)
{
    host_set_instance(instance, previous_instance, show_command);
    // The process ends through exit(); only a failed start-up returns here.
    if (main_program(__argc, __argv) != 0) {
        return host_startup_failed();
    }
    return 0;
}
