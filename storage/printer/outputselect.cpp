/*
 * Routes each printer's operations to the output its key names. Outputs have to be registered
 * before a key can choose them, since output_select_set_output searches the registered list and
 * copies the match into the printer's slot. The forwarding functions use that copy through
 * output_of, so a close still reaches its output after output_select_shutdown has emptied the
 * list.
 */
#include "storage/printer/outputselect.h"

#include <cstring>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/printer/printer.h"

namespace {

struct output_select_module {
    std::vector<printer_output> outputs;  // in registration order
    // A null name marks a printer for which no output has been chosen yet.
    printer_output current[PRINTER_COUNT];
    char *names[PRINTER_COUNT];  // the keys' values
};

output_select_module os;

const resource_declaration resources[] = {
    resource_string("Printer4Output", "text", &os.names[0], output_select_set_output, 0),
    resource_string("Printer5Output", "text", &os.names[1], output_select_set_output, 1),
    resource_string("PrinterUserportOutput", "text", &os.names[2], output_select_set_output, 2),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-pr4output", "Printer4Output", "<name>",
                    "Specify name of output device for device #4"),
    cmdline_set_arg("-pr5output", "Printer5Output", "<name>",
                    "Specify name of output device for device #5"),
    cmdline_set_arg("-pruseroutput", "PrinterUserportOutput", "<name>",
                    "Specify name of output device for the userport printer"),
    CMDLINE_END,
};

const printer_output *output_of(int printer)
{
    if (printer < 0 || printer >= PRINTER_COUNT || os.current[printer].name == nullptr) {
        return nullptr;
    }
    return &os.current[printer];
}

}  // namespace

// The copied record still points at the caller's name string, which must outlive it.
void output_select_register(const printer_output *output) { os.outputs.push_back(*output); }

int output_select_resources_init() { return resource_register_table(resources); }

int output_select_cmdline_options_init() { return cmdline_register_table(options); }

void output_select_shutdown() { os.outputs.clear(); }

void output_select_resources_shutdown()
{
    // A reference, so that the null is stored in os.names itself and not in a loop copy.
    for (char *&name : os.names) {
        mem_free(name);
        name = nullptr;
    }
}

int output_select_set_output(const char *name, int printer)
{
    for (const printer_output &o : os.outputs) {
        // Case matters, so "Text" does not find "text"; of two outputs with the same name the one
        // registered first wins.
        if (std::strcmp(o.name, name) == 0) {
            str_assign_copy(&os.names[printer], name);
            os.current[printer] = o;
            return 0;
        }
    }
    return -1;
}

int output_select_open(int printer, const page_geometry *geometry)
{
    const printer_output *o = output_of(printer);
    return o != nullptr ? o->open(printer, geometry) : -1;
}

int output_select_close(int printer)
{
    // This is the output chosen now: if the key changed during a job, the output that opened it is
    // not reached here and ends the job in its own shutdown.
    const printer_output *o = output_of(printer);
    return o != nullptr ? o->close(printer) : -1;
}

int output_select_putc(int printer, uint8_t byte)
{
    const printer_output *o = output_of(printer);
    return o != nullptr ? o->putc(printer, byte) : -1;
}

int output_select_getc(int printer, uint8_t *byte)
{
    const printer_output *o = output_of(printer);
    return o != nullptr ? o->getc(printer, byte) : -1;
}

int output_select_flush(int printer)
{
    const printer_output *o = output_of(printer);
    return o != nullptr ? o->flush(printer) : -1;
}
