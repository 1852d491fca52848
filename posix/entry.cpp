// The native console program.

#include "app/main.h"
#include "core/runmode.h"
#include "services/platform.h"

int main(int argc, char **argv)
{
    // There is no window on this host: the program always runs as with
    // "-console".
    main_set_console_mode(1);
    // Only a failed start-up returns here.
    if (main_program(argc, argv) != 0) {
        return host_startup_failed();
    }
    return 0;
}
