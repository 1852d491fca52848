// Feeds snapshot files of the input's making to the drive snapshot reader:
// unit 8 a 1541 and unit 9 a 1571 on the serial-bus family, with small
// DOS ROMs that loop, a D64 attached through the attach layer, then the
// drives run a while and are written again. The input is a list of
// modules, each a name selector byte, the two version bytes, a two-byte
// length and that many body bytes. GCRIMAGE0 is written at its full size:
// the body's first 280 bytes are its track sizes, the rest its first track.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "fuzz/fuzz_scratch.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"

namespace {

std::string scratch;
std::string d64;

const char *const names[] = {"DRIVE",     "DRIVECPU0",  "GCRIMAGE0", "IMAGE0",
                             "DRIVEROM0", "1541VIA1D0", "VIA2D0",    "DRIVECPU1",
                             "CIA1571D1", "DRIVEROM1",  "GCRIMAGE1", "IMAGE1"};
constexpr size_t GCR_TRACK_BYTES_ALL = 70 * 7928;
constexpr size_t GCR_SIZES_BYTES = 70 * 4;

void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// A DOS that sets up its stack and loops: $C000 SEI; LDX #$FF; TXS; JMP $C004.
std::vector<uint8_t> loop_rom(size_t size)
{
    std::vector<uint8_t> rom(size, 0xEA);
    const uint8_t code[] = {0x78, 0xA2, 0xFF, 0x9A, 0x4C, 0x04, 0xC0};
    std::copy(code, code + sizeof code, rom.end() - 0x4000);
    rom[size - 4] = 0x00;
    rom[size - 3] = 0xC0;
    return rom;
}

void write_module(snapshot *s, int selector, uint8_t major, uint8_t minor, const uint8_t *body,
                  size_t size)
{
    const char *name = names[static_cast<size_t>(selector) % (sizeof names / sizeof names[0])];
    snapshot_module *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr) {
        return;
    }
    if (std::string(name).rfind("GCRIMAGE", 0) == 0) {
        std::vector<uint8_t> full(2 * GCR_TRACK_BYTES_ALL + GCR_SIZES_BYTES, 0x55);
        const size_t sizes = std::min(size, GCR_SIZES_BYTES);
        std::copy(body, body + sizes, full.begin() + 2 * GCR_TRACK_BYTES_ALL);
        std::copy(body + sizes, body + size, full.begin());
        snapshot_module_write_byte_array(m, full.data(), full.size());
    } else {
        snapshot_module_write_byte_array(m, body, size);
    }
    snapshot_module_close(m);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("drivesnapshot");
    write_file(scratch + "/dos1541", loop_rom(0x4000));
    write_file(scratch + "/dos1571", loop_rom(0x8000));
    write_file(scratch + "/dos1581", loop_rom(0x8000));
    d64 = scratch + "/disk.d64";
    write_file(d64, std::vector<uint8_t>(174848, 0x4B));

    disk_image_init();
    sysfile_init("C64");
    resource_init_registry("C64");
    sysfile_register_resources();
    drive_create_contexts();
    drive_register_resources();
    attach_resources_init();
    resource_set_factory_defaults();
    resource_set_value("Directory", scratch.c_str());
    drive_set_machine_clock_rate(985248);
    drive_early_init();
    drive_init();
    vdrive_init();
    serial_devices_init();
    attach_init();
    atexit([] {
        for (const char *name : {"/dos1541", "/dos1571", "/dos1581", "/disk.d64"}) {
            remove((scratch + name).c_str());
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    resource_set_value("DriveTrueEmulation", 1);
    resource_set_value("Drive8Type", DRIVE_TYPE_1541);
    resource_set_value("Drive9Type", DRIVE_TYPE_1571);
    attach_disk(8, d64.c_str());

    const std::string name = scratch + "/input.tsf";
    snapshot *in = snapshot_create(name.c_str(), 1, 0, "C64");
    if (in == nullptr) {
        return 0;
    }
    size_t at = 0;
    while (at + 5 <= size) {
        const int selector = data[at];
        const uint8_t major = data[at + 1];
        const uint8_t minor = data[at + 2];
        const size_t length = std::min<size_t>(data[at + 3] | data[at + 4] << 8, size - at - 5);
        write_module(in, selector, major, minor, data + at + 5, length);
        at += 5 + length;
    }
    snapshot_close(in);

    uint8_t major = 0, minor = 0;
    snapshot *s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        if (drive_read_snapshot(s) == 0) {
            // The catch-up from any restored clock is bounded elsewhere;
            // here the drives run a short while from where they stand.
            maincpu_clk = 100000;
            for (int u = 0; u < 2; u++) {
                drivecpu_resync(drive_contexts[u]);
            }
            maincpu_clk += 20000;
            drive_catch_up_all(maincpu_clk);
            const std::string out = scratch + "/output.tsf";
            snapshot *w = snapshot_create(out.c_str(), 1, 0, "C64");
            if (w != nullptr) {
                drive_write_snapshot(w, 1, 1);
                snapshot_close(w);
            }
            remove(out.c_str());
        }
        snapshot_close(s);
    }
    remove(name.c_str());
    attach_detach_all_at_exit();
    return 0;
}
