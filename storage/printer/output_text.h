// The "text" printer output: the bytes go unchanged to one of three host
// text devices ("PrinterTextDevice1" to "3", files or device names such as
// printer ports), chosen per printer by "Printer4TextDevice",
// "Printer5TextDevice" and "PrinterUserportTextDevice" (0 to 2). Printers on
// the same device share its stream.
#pragma once

// Registers the output and its keys.
int output_text_register();
int output_text_cmdline_options_init();
// Closes the streams still open.
void output_text_shutdown();
// Frees the three device names.
void output_text_resources_shutdown();
