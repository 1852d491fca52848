// The printer module's entry points: registration of the outputs, drivers
// and interfaces with their keys and options, init, reset and shutdown.
#include "storage/printer/printer.h"

#include "c64/c64printer.h"
#include "services/storage.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/drv_ascii.h"
#include "storage/printer/drv_mps803.h"
#include "storage/printer/drv_nl10.h"
#include "storage/printer/interface_userport.h"
#include "storage/printer/output_graphics.h"
#include "storage/printer/output_text.h"
#include "storage/printer/outputselect.h"

// The outputs and drivers come before the keys that choose among them.
int printer_resources_init()
{
    output_graphics_register();
    if (output_text_register() < 0 || output_select_resources_init() < 0) {
        return -1;
    }
    drv_ascii_register();
    drv_mps803_register();
    drv_nl10_register();
    if (driver_select_resources_init() < 0) {
        return -1;
    }
    return c64_printer_resources_init();
}

int printer_cmdline_options_init()
{
    if (output_text_cmdline_options_init() < 0 || output_select_cmdline_options_init() < 0 ||
        driver_select_cmdline_options_init() < 0) {
        return -1;
    }
    return c64_printer_cmdline_options_init();
}

// The outputs start empty and give everything back when they close, so
// there is nothing to clear: a user-port job that its key opened while the
// settings were read goes on. Without its palette file the MPS-803 prints
// black on white, and without its ROM the NL-10 prints only bit images.
void printer_init()
{
    drv_ascii_init();
    drv_mps803_init();
    drv_nl10_init();
    driver_select_init();
    c64_printer_init();
}

void printer_reset() { drv_nl10_reset(); }

void printer_shutdown()
{
    printer_userport_shutdown();
    output_select_shutdown();
    drv_nl10_shutdown();
    drv_mps803_shutdown();
    drv_ascii_shutdown();
    driver_select_shutdown();
    c64_printer_shutdown();
    // What a job left open when its output key changed under it.
    output_graphics_shutdown();
    output_text_shutdown();
}

void printer_resources_shutdown()
{
    output_text_resources_shutdown();
    output_select_resources_shutdown();
    driver_select_resources_shutdown();
}

int printer_send_formfeed(int printer) { return driver_select_formfeed(printer); }
