// Feeds arbitrary bytes to the cartridge port as a CRT file, or as the
// packet headers of one; a file that attaches is then read and written
// through its hooks, powered up, reset and frozen, as a program and the
// machine would.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "fuzz/fuzz_scratch.h"
#include "services/machine_control.h"

namespace {

std::string scratch;

// Addresses of every hook, the pages' registers and their ends; I/O only in
// the cartridge's own pages, where no other chip needs setting up.
constexpr uint16_t addresses[] = {
    0xDE00, 0xDE01, 0xDE02, 0xDE20, 0xDEFF, 0xDF00, 0xDF01, 0xDF05, 0xDF11,
    0xDF18, 0xDF38, 0xDF80, 0xDF83, 0xDFC0, 0xDFFF, 0x8000, 0x8FFF, 0x9000,
    0x9FFF, 0xA000, 0xBFFF, 0xE000, 0xFFFF, 0x1000, 0x7FFF, 0xC000, 0xCFFF,
};

void exercise(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        const uint16_t address = addresses[data[i] % (sizeof addresses / sizeof addresses[0])];
        const uint8_t value = i + 1 < size ? data[i + 1] : 0;
        if (data[i] & 0x80) {
            mem_store(address, value);
        } else {
            mem_read(address);
        }
    }
}

// A CRT file whose packet headers are the input's, each followed by as much
// data as its size field says, so that the readers see whole packets.
std::vector<uint8_t> packets_file(uint16_t type, const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file(64, 0);
    std::memcpy(file.data(), "C64 CARTRIDGE   ", 16);
    file[17] = 0x40;
    file[22] = static_cast<uint8_t>(type >> 8);
    file[23] = static_cast<uint8_t>(type);
    for (size_t at = 0; at + 16 <= size && at < 16 * 16; at += 16) {
        file.insert(file.end(), data + at, data + at + 16);
        const size_t length = std::min<size_t>(0x4000, data[at + 14] << 8 | data[at + 15]);
        file.insert(file.end(), length, data[at + 11]);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("crt");
    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    resource_init_registry("C64");
    cartridge_export_clear_all();
    cartridge_resources_init();
    resource_set_factory_defaults();
    resource_set_value("CartridgeReset", 0);
    cartridge_init();
    mem_powerup();
    mem_build_config_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Byte 0 chooses a whole file or packet headers, byte 1 the header's
    // type; the next 64 bytes drive the accesses; the rest is the file.
    if (size < 2) {
        return 0;
    }
    const size_t drive = std::min<size_t>(size - 2, 64);
    const uint8_t *rest = data + 2 + drive;
    const size_t rest_size = size - 2 - drive;
    const std::vector<uint8_t> bytes = (data[0] & 1) ? packets_file(data[1] % 22, rest, rest_size)
                                                     : std::vector<uint8_t>(rest, rest + rest_size);
    const std::string name = scratch + "/cartridge.crt";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    // The power-on configuration as the memory map applies it at a reset
    // (rebuilding its tables each time would take most of the run).
    if (cartridge_attach_file(CARTRIDGE_CRT, name.c_str()) == 0) {
        cartridge_init_config();
        exercise(data + 2, drive);
        cartridge_press_freeze();
        for (int i = 0; i < 4; i++) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
        if (maincpu_int_status->nmi_trap_func != nullptr) {
            maincpu_int_status->nmi_trap_func();
        }
        exercise(data + 2, drive);
        cartridge_reset();
        cartridge_init_config();
        exercise(data + 2, drive);
        cartridge_detach();
        interrupt_status_reset(maincpu_int_status);
    }
    remove(name.c_str());
    return 0;
}
