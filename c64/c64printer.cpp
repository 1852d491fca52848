/*
 * Joins the serial and user-port printers to the machine by calling their registration in turn,
 * stopping at the first failure, and by turning the user-port printer's acknowledge into a FLAG
 * signal on CIA2.
 */
#include "c64/c64printer.h"

#include "c64/c64cia.h"
#include "c64/chips/cia.h"
#include "services/storage.h"
#include "services/userport.h"

int c64_printer_resources_init()
{
    if (printer_serial_resources_init() < 0 || printer_userport_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int c64_printer_cmdline_options_init()
{
    if (printer_serial_cmdline_options_init() < 0 || printer_userport_cmdline_options_init() < 0) {
        return -1;
    }
    return 0;
}

void c64_printer_init()
{
    printer_serial_init();
    printer_userport_set_flag_callback(c64_printer_acknowledge);
}

void c64_printer_acknowledge(int level)
{
    // A zero level is ignored, and so is an acknowledge that comes while CIA2 has no context.
    if (level && cia2_get_context() != nullptr) {
        cia_set_flag(cia2_get_context());
    }
}

void c64_printer_shutdown() { printer_serial_shutdown(); }

void c64_printer_setup_context() {}
