// Feeds arbitrary bytes to the IDE64 as the start of its disk image, whose
// geometry the attach detects, then as stores and reads of its registers
// over that scratch image.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "fuzz/fuzz_scratch.h"
#include "services/machine_control.h"

namespace {

std::string scratch;
std::string rom;

void write_file(const std::string &name, const uint8_t *data, size_t size)
{
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("ide64");
    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    resource_init_registry("C64");
    cartridge_export_clear_all();
    cartridge_resources_init();
    resource_set_factory_defaults();
    resource_set_value("CartridgeReset", 0);
    resource_set_value("IDE64Image", (scratch + "/disk.hdd").c_str());
    cartridge_init();
    mem_powerup();
    mem_build_config_tables();
    rom = scratch + "/ide64.bin";
    const std::vector<uint8_t> bytes(0x10000, 0xEA);
    write_file(rom, bytes.data(), bytes.size());
    // Before the scratch directory itself goes.
    atexit([] { remove(rom.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first 128 bytes drive the registers (operation, address, value);
    // the rest is the disk image.
    const size_t drive = std::min<size_t>(size, 128);
    const std::string disk = scratch + "/disk.hdd";
    write_file(disk, data + drive, size - drive);
    if (cartridge_attach_file(CARTRIDGE_IDE64, rom.c_str()) == 0) {
        cartridge_init_config();
        for (size_t i = 0; i + 2 < drive; i += 3) {
            const uint16_t address = static_cast<uint16_t>(0xDE20 + data[i + 1] % 0xE0);
            if (data[i] & 1) {
                // Writes stay in the first 32 MB of the scratch image.
                if (address == 0xDE27 && (data[i + 2] & 0xFE) == 0x30) {
                    mem_read(0xDE26);
                    const uint8_t device_head = mem_read(0xDE30);
                    mem_store(0xDE25, 0);
                    mem_store(0xDE26, device_head & 0xF0);
                }
                mem_store(address, data[i + 2]);
            } else {
                mem_read(address);
            }
            // Longer transfers than the input could drive by itself.
            if (data[i] & 2) {
                for (int w = 0; w < 256; w++) {
                    mem_read(0xDE20);
                    mem_store(0xDE20, 0);
                }
            }
        }
        cartridge_detach();
        interrupt_status_reset(maincpu_int_status);
    }
    remove(disk.c_str());
    return 0;
}
