// Feeds arbitrary bytes to the RAM expansion unit's snapshot reader as the
// body of a "REU1764" module, then lets the rest of the input program the
// unit's registers and transfers over the memory map.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>

#include "c64/cart/cartridge.h"
#include "c64/cart/reu.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/snapshot.h"
#include "fuzz/fuzz_scratch.h"
#include "services/machine_control.h"

namespace {

std::string scratch;

void exercise(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t reg = data[i] & 0x0F;
        if (data[i] & 0x80) {
            reu_store(reg, data[i + 1]);
        } else if (data[i] & 0x40) {
            mem_store(0xFF00, data[i + 1]);
        } else {
            reu_read(reg);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("reu");
    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    resource_init_registry("C64");
    cartridge_export_clear_all();
    cartridge_resources_init();
    reu_resources_init();
    resource_set_factory_defaults();
    reu_init();
    mem_powerup();
    mem_build_config_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Byte 0 is the module's major version, the next 64 bytes drive the
    // registers; the rest is the module's body.
    if (size < 1) {
        return 0;
    }
    const size_t drive = std::min<size_t>(size - 1, 64);
    const std::string name = scratch + "/reu.vsf";
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return 0;
    }
    snapshot_module *m = snapshot_module_create(s, "REU1764", data[0] & 1, 0);
    if (m != nullptr) {
        snapshot_module_write_byte_array(m, data + 1 + drive, size - 1 - drive);
        snapshot_module_close(m);
    }
    snapshot_close(s);

    uint8_t major = 0, minor = 0;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        reu_read_snapshot(s);
        snapshot_close(s);
    }
    exercise(data + 1, drive);
    resource_set_value("REU", 0);
    interrupt_status_reset(maincpu_int_status);
    remove(name.c_str());
    return 0;
}
