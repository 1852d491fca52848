// True drive emulation on the serial bus: the whole machine in console mode
// and warp, one 1541 on unit 8 running the test DOS (tests/roms/dos1541.s),
// the test KERNAL (tests/roms/ieckernal.s) loading a 40-block file over the
// lines again and again; then the same machine with the KERNAL waiting and
// the drive in its idle loop, with idle method 2 (the idle trap) and 0. All
// in emulated PAL frames per host second.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "services/storage.h"
#include "tests/support/iec_load_disk.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

std::vector<uint8_t> test_rom(const char *name)
{
    std::ifstream in(std::string(TAVO_BINARY_DIR "/tests/roms/") + name + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double frames_per_second(bench_run &run, int frames)
{
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    maincpu_run_for(static_cast<CLOCK>(frames) * PAL_FRAME);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    return frames / seconds;
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("iecload", argc, argv);
    const std::vector<uint8_t> kernal = test_rom("ieckernal");
    const std::vector<uint8_t> dos = test_rom("dos1541");
    if (kernal.size() != 0x2000 || dos.size() != 0x4000) {
        return run.fail("test ROMs not assembled");
    }
    bench_machine machine;
    if (!machine.setup(kernal, test_rom("basic"), test_rom("chargen"), {{"dos1541", dos}})) {
        return run.fail("set-up failed");
    }
    const std::string disk = machine.file("disk.d64", iec_load::d64());
    drive_context *ctx = drive_contexts[0];
    if (!ctx->drive->enable || attach_disk(8, disk.c_str()) != 0) {
        return run.fail("unit 8 is not on or takes no disk");
    }

    // Loading in a loop; the loads it finished show that it ran.
    mem_ram[iec_load::SETTINGS] = 0xA5;
    mem_ram[iec_load::SETTINGS + 1] = 8;
    mem_ram[iec_load::SETTINGS + 2] = 1;
    mem_ram[iec_load::SETTINGS + 3] = 1;
    mem_ram[iec_load::SETTINGS + 4] = 'P';
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(50 * PAL_FRAME);
    const int loads_before = mem_ram[iec_load::LOADS];
    const int frames = static_cast<int>(run.count(6000));
    const double loop = frames_per_second(run, frames);
    const int loads = mem_ram[iec_load::LOADS] - loads_before;
    const uint8_t status = mem_ram[iec_load::STATUS];
    const unsigned count = mem_ram[iec_load::COUNT] | mem_ram[iec_load::COUNT + 1] << 8;

    // One LOAD, then the KERNAL waits and the drive idles.
    mem_ram[iec_load::SETTINGS + 2] = 0;
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(run.count(1500) * PAL_FRAME);
    // A new idle method resets the drive: it is back in its idle loop
    // before the timing starts.
    resource_set_value("Drive8IdleMethod", 2);
    maincpu_run_for(50 * PAL_FRAME);
    const double idle2 = frames_per_second(run, frames);
    resource_set_value("Drive8IdleMethod", 0);
    maincpu_run_for(50 * PAL_FRAME);
    const double idle0 = frames_per_second(run, frames);

    run.report("loading in a loop: %.0f PAL frames per second (%.1f times real time), %d LOADs "
               "of %u bytes in %d frames, status $%02X",
               loop, loop / 50.125, loads, count, frames, status);
    run.report("drive idle, idle method 2: %.0f PAL frames per second (%.1f times real time)",
               idle2, idle2 / 50.125);
    run.report("drive idle, idle method 0: %.0f PAL frames per second (%.1f times real time)",
               idle0, idle0 / 50.125);
    return run.exit_status();
}
