// Feeds arbitrary byte streams to printer 0 as print jobs: the first byte
// chooses the output ("text" or "graphics"), the secondary address and
// whether the output key changes in the middle of the job (at the byte the
// second byte names); the third the driver ("ascii", "mps803" or "nl10")
// and whether an NL-10 ROM follows: a length in 8-byte units and that many
// bytes, repeated to fill the 32 KB image. The rest is what the computer
// sends. The text device and the page images go into the
// scratch directory and are removed after each job.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/resources.h"
#include "core/sysfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/storage.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/drv_nl10.h"
#include "storage/printer/output_graphics.h"
#include "storage/printer/output_text.h"
#include "storage/serial/serial.h"
#include "video/gfxoutput/gfxoutput.h"

namespace {

std::string scratch;

const char *output_name(bool graphics) { return graphics ? "graphics" : "text"; }

const char *const driver_names[4] = {"ascii", "mps803", "nl10", "nl10"};

// The NL-10 ROM from the input's bytes, repeated.
void write_rom(const uint8_t *bytes, size_t size)
{
    std::string image(NL10_ROM_SIZE, '\0');
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<char>(bytes[i % size]);
    }
    std::ofstream(scratch + "/nl10-cbm", std::ios::binary) << image;
}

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
    if (size < 3) {
        return 0;
    }
    const uint8_t control = data[0];
    const size_t switch_at = data[1];
    const uint8_t driver = data[2];
    size_t first = 3;
    const bool nl10 = (driver & 0x03) >= 2;
    if (nl10 && (driver & 0x80) && size > first) {
        const size_t rom_size = std::min<size_t>(8 * (size_t{data[first]} + 1), size - first - 1);
        if (rom_size > 0) {
            write_rom(data + first + 1, rom_size);
        }
        first += 1 + rom_size;
    }
    if (nl10) {
        // Each job on a printer fresh from power-up, with this ROM.
        drv_nl10_shutdown();
        drv_nl10_init();
    }
    bool graphics = (control & 0x02) != 0;
    const int secondary = (control & 0x04) ? 7 : (control >> 3) & 0x0F;
    resource_set_value("Printer4Driver", driver_names[driver & 0x03]);
    resource_set_value("Printer4Output", output_name(graphics));
    driver_select_open(0, secondary);
    for (size_t i = first; i < size; i++) {
        if ((control & 0x80) && i - first == switch_at) {
            graphics = !graphics;
            resource_set_value("Printer4Output", output_name(graphics));
        }
        driver_select_putc(0, secondary, data[i]);
    }
    driver_select_close(0, secondary);
    if (nl10) {
        // Its page stays open across jobs: this closes it.
        drv_nl10_shutdown();
    }
    // A job whose output changed under it leaves the other output open.
    output_graphics_shutdown();
    output_text_shutdown();
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(scratch, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
