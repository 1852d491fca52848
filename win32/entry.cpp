// The Windows program's entry point.

#include <windows.h>

#include <cstdlib>

#include "app/main.h"
#include "win32/host.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line,
                   int show_command)
{
    host_set_instance(instance, previous_instance, show_command);
    // The process ends through exit(); a failed start-up returns here and
    // still ends with 0.
    main_program(__argc, __argv);
    return 0;
}
