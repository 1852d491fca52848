// The output of each printer, chosen by name ("Printer4Output",
// "Printer5Output", "PrinterUserportOutput"): every call is forwarded to the
// printer's current output.
#pragma once

#include <cstdint>

struct page_geometry;
struct printer_output;

// Appends a copy of the record to the outputs that can be chosen.
void output_select_register(const printer_output *output);
int output_select_resources_init();
int output_select_cmdline_options_init();
// Forgets the registered outputs (the printers' current copies stay).
void output_select_shutdown();
// Frees the values of the three keys.
void output_select_resources_shutdown();

// The setter of the output keys (printer 0 to 2): an exact match of a
// registered name becomes the printer's output, 0; any other name -1, the
// old output kept. Nothing is closed or opened.
int output_select_set_output(const char *name, int printer);

// The current output's operation; -1 while the printer has no output.
int output_select_open(int printer, const page_geometry *geometry);
int output_select_close(int printer);
int output_select_putc(int printer, uint8_t byte);
int output_select_getc(int printer, uint8_t *byte);
int output_select_flush(int printer);
