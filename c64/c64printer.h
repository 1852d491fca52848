// The printers as part of the machine: their keys and options registered
// with the machine's, the serial printers opened and closed with it, and the
// user-port printer's acknowledge on CIA2's FLAG input.
#pragma once

// "Printer4", "Printer5", then "PrinterUserport": -1 when either fails.
int c64_printer_resources_init();
// "-device4", "-device5", then "-pruser" and "+pruser": -1 when either fails.
int c64_printer_cmdline_options_init();
// Opens the serial printer interface and gives the user-port printer its
// acknowledge.
void c64_printer_init();
// A non-zero level signals CIA2's FLAG input.
void c64_printer_acknowledge(int level);
// Closes the serial printers of units 4 and 5.
void c64_printer_shutdown();
// The printers' step in the machine's context set-up: they have no context.
void c64_printer_setup_context();
