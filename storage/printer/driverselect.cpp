/*
 * Keeps a list of printer drivers and passes each printer call on to the driver chosen for that
 * printer. Drivers are registered first; setting one of the three resources then looks the name up
 * and stores a copy of the driver in that printer's slot. The output functions fetch the slot
 * through driver_of and return -1 when it is empty, otherwise the driver's own result. All of it
 * works on the shared ds.
 */
#include "storage/printer/driverselect.h"

#include <cstring>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/printer/printer.h"

namespace {

struct driver_select_module {
    std::vector<printer_driver> drivers;  // in registration order
    // Copies, not pointers into drivers, so growing or clearing the list leaves a choice usable. A
    // null name marks a slot with no choice yet.
    printer_driver current[PRINTER_COUNT];
    char *names[PRINTER_COUNT];  // the keys' values
    log_channel log = LOG_DEFAULT;
};

driver_select_module ds;

// The last number is handed to driver_select_set_driver as the printer, and must match the index
// into names.
const resource_declaration resources[] = {
    resource_string("Printer4Driver", "ascii", &ds.names[0], driver_select_set_driver, 0),
    resource_string("Printer5Driver", "ascii", &ds.names[1], driver_select_set_driver, 1),
    resource_string("PrinterUserportDriver", "ascii", &ds.names[2], driver_select_set_driver, 2),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-pr4drv", "Printer4Driver", "<name>",
                    "Specify name of printer driver for device #4"),
    cmdline_set_arg("-pr5drv", "Printer5Driver", "<name>",
                    "Specify name of printer driver for device #5"),
    cmdline_set_arg("-pruserdrv", "PrinterUserportDriver", "<name>",
                    "Specify name of printer driver for the userport printer"),
    CMDLINE_END,
};

const printer_driver *driver_of(int printer)
{
    if (printer < 0 || printer >= PRINTER_COUNT || ds.current[printer].name == nullptr) {
        return nullptr;
    }
    return &ds.current[printer];
}

}  // namespace

void driver_select_register(const printer_driver *driver) { ds.drivers.push_back(*driver); }

int driver_select_resources_init() { return resource_register_table(resources); }

int driver_select_cmdline_options_init() { return cmdline_register_table(options); }

void driver_select_init()
{
    if (ds.log == LOG_DEFAULT) {
        ds.log = log_open_channel("Driver Select");
    }
}

void driver_select_shutdown()
{
    // Only the list goes here; the names are freed apart, in driver_select_resources_shutdown.
    ds.drivers.clear();
    if (ds.log != LOG_DEFAULT) {
        log_close_channel(ds.log);
        ds.log = LOG_DEFAULT;
    }
}

void driver_select_resources_shutdown()
{
    for (char *&name : ds.names) {
        mem_free(name);
        name = nullptr;
    }
}

int driver_select_set_driver(const char *name, int printer)
{
    // The first driver registered under a name wins, and the comparison is case-sensitive. The
    // printer must be 0 to PRINTER_COUNT - 1.
    for (const printer_driver &d : ds.drivers) {
        if (std::strcmp(d.name, name) == 0) {
            str_assign_copy(&ds.names[printer], name);
            ds.current[printer] = d;
            return 0;
        }
    }
    // An unknown name leaves the previous choice and its stored name in place.
    return -1;
}

int driver_select_open(int printer, int secondary)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->open(printer, secondary) : -1;
}

int driver_select_close(int printer, int secondary)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->close(printer, secondary) : -1;
}

int driver_select_putc(int printer, int secondary, uint8_t byte)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->putc(printer, secondary, byte) : -1;
}

int driver_select_getc(int printer, int secondary, uint8_t *byte)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->getc(printer, secondary, byte) : -1;
}

int driver_select_flush(int printer, int secondary)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->flush(printer, secondary) : -1;
}

int driver_select_formfeed(int printer)
{
    const printer_driver *d = driver_of(printer);
    return d != nullptr ? d->formfeed(printer) : -1;
}
