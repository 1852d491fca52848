/*
 * Writes printer bytes to host files or devices through three shared slots, each with a name and a
 * stream. Every operation looks up the printer's slot anew through device_of, so a changed device
 * key applies from the next call, even in the middle of a job. A job must be opened before bytes
 * are accepted. At the end output_text_shutdown closes the streams, and the names are freed
 * separately.
 */
#include "storage/printer/output_text.h"

#include <cstdio>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"

namespace {

constexpr int DEVICE_COUNT = 3;

struct text_device {
    char *name;  // the key's value
    FILE *stream;
};

struct output_text_module {
    text_device devices[DEVICE_COUNT];
    int printer_device[PRINTER_COUNT];  // index into devices
};

output_text_module ot;

int set_device_name(const char *name, int device)
{
    // A stream already open goes on with its old file; the new name counts from the next fopen.
    str_assign_copy(&ot.devices[device].name, name);
    return 0;
}

int set_printer_device(int value, int printer)
{
    // This range check is what keeps the index used by device_of inside devices.
    if (value < 0 || value >= DEVICE_COUNT) {
        return -1;
    }
    ot.printer_device[printer] = value;
    return 0;
}

const resource_declaration resources[] = {
    resource_string("PrinterTextDevice1", "tavoprnt.out", &ot.devices[0].name, set_device_name, 0),
    resource_string("PrinterTextDevice2", "LPT1:", &ot.devices[1].name, set_device_name, 1),
    resource_string("PrinterTextDevice3", "LPT2:", &ot.devices[2].name, set_device_name, 2),
    resource_int("Printer4TextDevice", 0, &ot.printer_device[0], set_printer_device, 0),
    resource_int("Printer5TextDevice", 0, &ot.printer_device[1], set_printer_device, 1),
    resource_int("PrinterUserportTextDevice", 0, &ot.printer_device[2], set_printer_device, 2),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-prtxtdev1", "PrinterTextDevice1", "<name>",
                    "Specify name of printer text device or dump file"),
    cmdline_set_arg("-prtxtdev2", "PrinterTextDevice2", "<name>",
                    "Specify name of printer text device or dump file"),
    cmdline_set_arg("-prtxtdev3", "PrinterTextDevice3", "<name>",
                    "Specify name of printer text device or dump file"),
    cmdline_set_arg("-pr4txtdev", "Printer4TextDevice", "<0-2>",
                    "Specify printer text output device for IEC printer #4"),
    cmdline_set_arg("-pr5txtdev", "Printer5TextDevice", "<0-2>",
                    "Specify printer text output device for IEC printer #5"),
    cmdline_set_arg("-prusertxtdev", "PrinterUserportTextDevice", "<0-2>",
                    "Specify printer text output device for userport printer"),
    CMDLINE_END,
};

text_device &device_of(int printer) { return ot.devices[ot.printer_device[printer]]; }

// The geometry means nothing to a text device.
int text_open(int printer, const page_geometry *)
{
    text_device &d = device_of(printer);
    if (d.name == nullptr) {
        return -1;
    }
    // Opening the file a second time would truncate what another printer on this device has
    // already written, so the open stream is shared.
    if (d.stream != nullptr) {
        return 0;
    }
    // "w+" empties an existing file, so a new job replaces the last one's contents; it also allows
    // the reads of text_getc.
    d.stream = std::fopen(d.name, "w+");
    return d.stream != nullptr ? 0 : -1;
}

// Closes the stream for every printer that shares it.
int text_close(int printer)
{
    // Users of the stream are not counted: after this, another printer on the device gets -1 from
    // its writes until the device is opened again.
    text_device &d = device_of(printer);
    if (d.stream != nullptr) {
        std::fclose(d.stream);
        d.stream = nullptr;
    }
    return 0;
}

int text_putc(int printer, uint8_t byte)
{
    text_device &d = device_of(printer);
    if (d.stream == nullptr) {
        return -1;
    }
    std::fputc(byte, d.stream);
    return 0;
}

int text_getc(int printer, uint8_t *byte)
{
    text_device &d = device_of(printer);
    if (d.stream == nullptr) {
        return -1;
    }
    // A read after a write needs a positioning call in between.
    std::fseek(d.stream, 0, SEEK_CUR);
    // Held in an int so that EOF differs from a real byte 0xFF. At the end of the file the caller
    // gets 0xFF with result 0, just as for a real 0xFF.
    const int c = std::fgetc(d.stream);
    *byte = c == EOF ? 0xFF : static_cast<uint8_t>(c);
    return 0;
}

int text_flush(int printer)
{
    text_device &d = device_of(printer);
    if (d.stream == nullptr) {
        return -1;
    }
    std::fflush(d.stream);
    return 0;
}

const printer_output text_output = {"text",    text_open, text_close,
                                    text_putc, text_getc, text_flush};

}  // namespace

int output_text_register()
{
    output_select_register(&text_output);
    return resource_register_table(resources);
}

int output_text_cmdline_options_init() { return cmdline_register_table(options); }

void output_text_shutdown()
{
    // Goes through the devices, not the printers: a shared stream is closed once, and one whose
    // printer has since moved to another device is found too.
    for (text_device &d : ot.devices) {
        if (d.stream != nullptr) {
            std::fclose(d.stream);
            d.stream = nullptr;
        }
    }
}

void output_text_resources_shutdown()
{
    for (text_device &d : ot.devices) {
        mem_free(d.name);
        // Without a name text_open refuses the device.
        d.name = nullptr;
    }
}
