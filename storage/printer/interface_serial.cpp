// The serial printer interface: printers 0 and 1 as the serial devices 4
// and 5 of the device table, whose bytes go to the printer's driver.
#include <cstdint>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/storage.h"
#include "storage/printer/driverselect.h"
#include "storage/serial/serial.h"

namespace {

// Bridges the serial device table to the printer driver layer: attaching registers a set of
// callbacks for a unit, and opens, bytes, flushes and closes for that unit then pass through
// driver_select. One open flag per printer decides what is forwarded: a byte may start a job by
// itself, while a repeated open or a stray close or flush is only logged. Changing a device type
// attaches or detaches the unit, and shutdown detaches both printers before the log channel is
// closed, so detaching happens while the channel is still there.
constexpr int SERIAL_PRINTERS = 2;
constexpr int FIRST_UNIT = 4;

struct printer_serial_module {
    int device_types[SERIAL_PRINTERS];  // "Printer4", "Printer5": 0 none, 1 emulated, 2 real
    // Nonzero while a job is open at the driver. There is one flag per printer, not per secondary
    // address, so a close on one secondary ends the job for the others too.
    int open[SERIAL_PRINTERS];
    log_channel log = LOG_DEFAULT;
};

printer_serial_module ps;

const char *const device_names[SERIAL_PRINTERS] = {"Printer #4 device", "Printer #5 device"};

int unit_of(int printer) { return FIRST_UNIT + printer; }

int open_job(int printer, unsigned int secondary)
{
    // The flag is set only after the driver has accepted the job, so after a failure the printer
    // still counts as closed and a later open or byte tries again.
    if (driver_select_open(printer, static_cast<int>(secondary)) < 0) {
        log_print_error(ps.log, "Couldn't open device #%i.", unit_of(printer));
        return -1;
    }
    ps.open[printer] = 1;
    return 0;
}

// The device callbacks of unit 4 + P.
template <int P>
int serial_open(vdrive *, const uint8_t *, unsigned int, unsigned int secondary)
{
    // Returns success without calling the driver, so the running job goes on and the new secondary
    // address is not passed along.
    if (ps.open[P]) {
        log_print_error(ps.log, "Open printer #%i while still open - ignoring.", unit_of(P));
        return 0;
    }
    return open_job(P, secondary);
}

template <int P>
int serial_put(vdrive *, uint8_t byte, unsigned int secondary)
{
    // A byte without a preceding open starts the job with its own secondary address. If that
    // fails, the byte is not forwarded and the caller gets -1.
    if (!ps.open[P]) {
        log_print_message(ps.log, "Auto-opening printer #%i.", unit_of(P));
        if (open_job(P, secondary) < 0) {
            return -1;
        }
    }
    return driver_select_putc(P, static_cast<int>(secondary), byte);
}

// A printer has nothing to read.
template <int P>
int serial_get(vdrive *, uint8_t *, unsigned int)
{
    return SERIAL_DEVICE_NOT_PRESENT;
}

template <int P>
int serial_close(vdrive *, unsigned int secondary)
{
    if (ps.open[P]) {
        driver_select_close(P, static_cast<int>(secondary));
        ps.open[P] = 0;
    } else {
        log_print_error(ps.log, "Close printer #%i while being closed - ignoring.", unit_of(P));
    }
    return 0;
}

template <int P>
void serial_flush(vdrive *, unsigned int secondary)
{
    if (ps.open[P]) {
        driver_select_flush(P, static_cast<int>(secondary));
    } else {
        log_print_error(ps.log, "Flush printer #%i while being closed - ignoring.", unit_of(P));
    }
}

int attach(int printer)
{
    ps.open[printer] = 0;
    const unsigned int unit = static_cast<unsigned int>(unit_of(printer));
    const int result =
        printer == 0
            ? serial_device_register(unit, device_names[0], serial_get<0>, serial_put<0>,
                                     serial_open<0>, serial_close<0>, serial_flush<0>, nullptr)
            : serial_device_register(unit, device_names[1], serial_get<1>, serial_put<1>,
                                     serial_open<1>, serial_close<1>, serial_flush<1>, nullptr);
    if (result != 0) {
        log_print_error(ps.log, "Cannot attach serial printer #%i.", unit_of(printer));
        return -1;
    }
    return 0;
}

void printer_serial_detach(int printer)
{
    // Ends a running job while the unit is still registered. No secondary address is stored, so 0
    // is used for both the flush and the close.
    if (ps.open[printer]) {
        driver_select_flush(printer, 0);
        driver_select_close(printer, 0);
        ps.open[printer] = 0;
    }
    serial_device_unregister(static_cast<unsigned int>(unit_of(printer)));
}

// Only a change to or from the emulated printer (1) attaches or detaches
// it; a real device (2) is only stored.
int printer_serial_set_device_type(int value, int printer)
{
    if (value < 0 || value > 2) {
        return -1;
    }
    // A reference into the table, written only at the end: going from 0 to 1 with a failing attach
    // returns -1 and leaves 0 stored. Setting 1 again neither attaches nor interrupts an open job.
    int &current = ps.device_types[printer];
    if (current == 1 && value != 1) {
        printer_serial_detach(printer);
    } else if (value == 1 && current != 1 && attach(printer) < 0) {
        return -1;
    }
    current = value;
    return 0;
}

const resource_declaration resources[] = {
    resource_int("Printer4", 0, &ps.device_types[0], printer_serial_set_device_type, 0),
    resource_int("Printer5", 0, &ps.device_types[1], printer_serial_set_device_type, 1),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-device4", "Printer4", "<type>",
                    "Set device type for device #4 (0: NONE, 1: FS, 2: REAL)"),
    cmdline_set_arg("-device5", "Printer5", "<type>",
                    "Set device type for device #5 (0: NONE, 1: FS, 2: REAL)"),
    CMDLINE_END,
};

}  // namespace

int printer_serial_resources_init() { return resource_register_table(resources); }

int printer_serial_cmdline_options_init() { return cmdline_register_table(options); }

void printer_serial_init()
{
    // LOG_DEFAULT marks a channel not yet opened, so repeated calls keep the first one. Shutdown
    // restores the mark, which lets a later init open a new channel.
    if (ps.log == LOG_DEFAULT) {
        ps.log = log_open_channel("Serial Interface");
    }
}

// Every printer whose key is not 0 gets its unit, a real device (2) too.
int printer_serial_attach()
{
    for (int printer = 0; printer < SERIAL_PRINTERS; printer++) {
        if (ps.device_types[printer] != 0 && attach(printer) < 0) {
            return -1;
        }
    }
    return 0;
}

void printer_serial_shutdown()
{
    for (int printer = 0; printer < SERIAL_PRINTERS; printer++) {
        printer_serial_detach(printer);
    }
    if (ps.log != LOG_DEFAULT) {
        log_close_channel(ps.log);
        ps.log = LOG_DEFAULT;
    }
}
