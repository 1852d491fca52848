// Feeds arbitrary byte streams to printer 0 as print jobs: the first byte
// chooses the driver ("ascii" or "mps803"), the output ("text" or
// "graphics"), the secondary address and whether the output key changes in
// the middle of the job (at the byte the second byte names); the rest is
// what the computer sends. The text device and the page images go into the
// scratch directory and are removed after each job.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/resources.h"
#include "core/sysfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/storage.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/output_graphics.h"
#include "storage/printer/output_text.h"
#include "storage/serial/serial.h"
#include "video/gfxoutput/gfxoutput.h"

namespace {

std::string scratch;

const char *output_name(bool graphics) { return graphics ? "graphics" : "text"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("printer");
    sysfile_init("C64");
    resource_init_registry("C64");
    sysfile_register_resources();
    printer_resources_init();
    resource_set_factory_defaults();
    resource_set_value("Directory", scratch.c_str());
    resource_set_value("PrinterTextDevice1", (scratch + "/page").c_str());
    graphics_output_setup();
    serial_devices_init();
    printer_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t control = data[0];
    const size_t switch_at = data[1];
    bool graphics = (control & 0x02) != 0;
    const int secondary = (control & 0x04) ? 7 : (control >> 3) & 0x0F;
    resource_set_value("Printer4Driver", (control & 0x01) ? "mps803" : "ascii");
    resource_set_value("Printer4Output", output_name(graphics));
    driver_select_open(0, secondary);
    for (size_t i = 2; i < size; i++) {
        if ((control & 0x80) && i - 2 == switch_at) {
            graphics = !graphics;
            resource_set_value("Printer4Output", output_name(graphics));
        }
        driver_select_putc(0, secondary, data[i]);
    }
    driver_select_close(0, secondary);
    // A job whose output changed under it leaves the other output open.
    output_graphics_shutdown();
    output_text_shutdown();
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(scratch, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
