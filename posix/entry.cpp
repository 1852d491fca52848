// The native console program.

#include "app/main.h"
#include "core/runmode.h"

int main(int argc, char **argv)
{
    // There is no window on this host: the program always runs as with
    // "-console".
    main_set_console_mode(1);
    return main_program(argc, argv);
}
