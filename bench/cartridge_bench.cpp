// Main CPU speed with its program in a cartridge: the main CPU benchmark's
// branch-heavy program run from ROML ($8000) of a generic 8 KB cartridge and
// of a Retro Replay, every fetch through the cartridge's hooks; prints
// emulated cycles per host second for each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/busy_program.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "services/machine_control.h"

namespace {

// The main CPU benchmark's program at $8000, the rest of the image NOPs.
std::vector<uint8_t> program_image(size_t size)
{
    std::vector<uint8_t> rom(size, 0xEA);
    const std::vector<uint8_t> program = bench_busy_program(0x8000, 0x2000, 0x00FC);
    std::copy(program.begin(), program.end(), rom.begin());
    return rom;
}

// Attaches the image as the type, resets into it and runs it: false when it
// does not run from the cartridge.
bool run_from(bench_run &run, int type, const std::vector<uint8_t> &rom, const char *what)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tavo_cartridge_bench_" + std::to_string(type));
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(rom.data()),
                  static_cast<std::streamsize>(rom.size()));
    }
    const int attached = cartridge_attach_file(type, file.string().c_str());
    std::filesystem::remove(file);
    if (attached < 0) {
        return false;
    }
    mem_kernal_rom[0x1FFC] = mem_kernal_trap_rom[0x1FFC] = 0x00;
    mem_kernal_rom[0x1FFD] = mem_kernal_trap_rom[0x1FFD] = 0x80;
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(1);
    // The cartridge in 8 KB mode, the character ROM in place of I/O: the
    // pointer the indirect load sweeps reads no chip.
    mem_store(0x0000, 0x2F);
    mem_store(0x0001, 0x33);
    maincpu_run_for(100);
    if (mem_config != 11 || maincpu_registers.pc < 0x8000 || maincpu_registers.pc >= 0x8200) {
        return false;
    }

    const CLOCK cycles = static_cast<CLOCK>(run.count(1'000'000'000));
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    const CLOCK done = maincpu_run_for(cycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    run.report("%s: %u cycles in %.3f s: %.1f million emulated cycles per second", what, done,
               seconds, done / seconds / 1e6);
    cartridge_detach();
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("cartridge", argc, argv);
    resource_init_registry("C64");
    cartridge_export_clear_all();
    if (cartridge_resources_init() < 0 || resource_set_factory_defaults() < 0) {
        return run.fail("the cartridge keys cannot be registered");
    }
    bench_setup_cpu(true);
    int result = 0;
    if (!run_from(run, CARTRIDGE_GENERIC_8KB, program_image(0x2000), "generic 8 KB")) {
        result = run.fail("the program did not run from the generic 8 KB cartridge");
    }
    if (!run_from(run, CARTRIDGE_RETRO_REPLAY, program_image(0x10000), "Retro Replay")) {
        result = run.fail("the program did not run from the Retro Replay");
    }
    cartridge_resources_shutdown();
    resource_free_registry();
    bench_shutdown_cpu();
    return result != 0 ? result : run.exit_status();
}
