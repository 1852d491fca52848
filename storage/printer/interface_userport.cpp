/*
 * Carries bytes from the user port to the printer driver. A data write just latches its byte in
 * pu; the strobe's fall to 0 sends the latched byte to the driver and then pulses the acknowledge
 * callback, so the data must be written before the strobe falls. The job behind this is opened and
 * closed by the setter of "PrinterUserport", and the shutdown closes it if it is still open.
 */
#include "storage/printer/interface_userport.h"

#include <cstdint>

#include "core/cmdline.h"
#include "core/resources.h"
#include "services/storage.h"
#include "services/userport.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/printer.h"

namespace {

constexpr int SECONDARY = 4;

struct printer_userport_module {
    int enabled;  // the value of "PrinterUserport": on while its job is open
    uint8_t data;
    int strobe;
    void (*acknowledge)(int level);
};

printer_userport_module pu;

// A printer that cannot be opened stays off.
int printer_userport_set_enabled(int value, int)
{
    if (value && !pu.enabled) {
        if (driver_select_open(PRINTER_USERPORT, SECONDARY) >= 0) {
            pu.enabled = 1;
        }
    } else if (!value && pu.enabled) {
        driver_select_close(PRINTER_USERPORT, SECONDARY);
        pu.enabled = 0;
    }
    // A failed open also returns 0: the key's change is accepted, but pu.enabled stays 0.
    return 0;
}

const resource_declaration resources[] = {
    resource_int("PrinterUserport", 0, &pu.enabled, printer_userport_set_enabled),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set("-pruser", "PrinterUserport", 1, "Enable the userport printer emulation"),
    cmdline_set("+pruser", "PrinterUserport", 0, "Disable the userport printer emulation"),
    CMDLINE_END,
};

}  // namespace

int printer_userport_resources_init() { return resource_register_table(resources); }

int printer_userport_cmdline_options_init() { return cmdline_register_table(options); }

void printer_userport_write_data(uint8_t byte) { pu.data = byte; }

// The byte is taken when the strobe goes from active (non-zero) to 0.
void printer_userport_write_strobe(int level)
{
    if (pu.enabled && pu.strobe && !level) {
        driver_select_putc(PRINTER_USERPORT, SECONDARY, pu.data);
        if (pu.acknowledge != nullptr) {
            pu.acknowledge(1);
            pu.acknowledge(0);
        }
    }
    // Kept even while the printer is off, so that the first strobe after switching on is compared
    // with the line's last level.
    pu.strobe = level;
}

void printer_userport_set_flag_callback(void (*callback)(int level)) { pu.acknowledge = callback; }

void printer_userport_shutdown()
{
    if (pu.enabled) {
        driver_select_close(PRINTER_USERPORT, SECONDARY);
        pu.enabled = 0;
    }
}
