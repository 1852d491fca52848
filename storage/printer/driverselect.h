// The driver of each printer, chosen by name ("Printer4Driver",
// "Printer5Driver", "PrinterUserportDriver"): every call is forwarded to the
// printer's current driver.
#pragma once

#include <cstdint>

struct printer_driver;

// Appends a copy of the record to the drivers that can be chosen.
void driver_select_register(const printer_driver *driver);
int driver_select_resources_init();
int driver_select_cmdline_options_init();
// Opens the log channel "Driver Select".
void driver_select_init();
// Forgets the registered drivers (the printers' current copies stay).
void driver_select_shutdown();
// Frees the values of the three keys.
void driver_select_resources_shutdown();

// The setter of the driver keys (printer 0 to 2): an exact match of a
// registered name becomes the printer's driver, 0; any other name -1, the
// old driver kept. A job in progress goes on with the new driver.
int driver_select_set_driver(const char *name, int printer);

// The current driver's operation with the same arguments; -1 while the
// printer has no driver.
int driver_select_open(int printer, int secondary);
int driver_select_close(int printer, int secondary);
int driver_select_putc(int printer, int secondary, uint8_t byte);
int driver_select_getc(int printer, int secondary, uint8_t *byte);
int driver_select_flush(int printer, int secondary);
int driver_select_formfeed(int printer);
