// Runs the tape traps over arbitrary T64 images: the header search several
// times, then a receive, with the cassette buffer pointer, the load's start
// and end, the command in X and the keyboard buffer taken from the input.
// Every RAM address the traps compute must stay inside the 64 KB.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/traps.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/tape/tape.h"

namespace {

std::string scratch;

constexpr size_t SETTINGS = 11;

const trap_definition no_traps[] = {{nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr}};

const tape_descriptor descriptor = {
    .buffer_pointer = 0x00B2,
    .status = 0x0090,
    .verify_flag = 0x0093,
    .irq_save = 0x029F,
    .irq_value = 0,
    .start_address = 0x00C1,
    .end_address = 0x00AE,
    .keyboard_buffer = 0x0277,
    .keyboard_count = 0x00C6,
    .traps = no_traps,
    .pulse_limits = {288, 432, 440, 584, 592, 800},
};

void store_word(uint16_t address, const uint8_t *bytes)
{
    mem_ram[address] = bytes[0];
    mem_ram[address + 1] = bytes[1];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("tapetraps");
    mem_build_config_tables();
    tape_init(&descriptor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < SETTINGS) {
        return 0;
    }
    // ($B2), start, end, X, the keyboard count and the first three keys.
    std::memset(mem_ram, 0, sizeof mem_ram);
    store_word(0xB2, data);
    store_word(0xC1, data + 2);
    store_word(0xAE, data + 4);
    maincpu_registers.x = data[6];
    mem_ram[0xC6] = data[7];
    std::memcpy(mem_ram + 0x0277, data + 8, 3);

    const std::string name = scratch + "/tape.t64";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data + SETTINGS, 1, size - SETTINGS, f);
    fclose(f);
    tape_attach_image(1, name.c_str());
    for (int i = 0; i < 3; ++i) {
        tape_trap_find_header();
    }
    tape_trap_receive();
    tape_trap_find_header_variant();
    tape_trap_receive_variant();
    tape_detach_image(1);
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
