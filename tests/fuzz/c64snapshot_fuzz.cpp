// Feeds arbitrary files to the machine snapshot reader of a whole machine,
// then lets the machine run on from what was read for a while. The corpus
// is seeded with real snapshots of that machine (with and without ROMs,
// with a TAP image inside), written at start-up.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/raminit.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/sysfile.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "services/storage.h"

namespace {

std::string scratch;
std::string roms;  // inside scratch, kept for the machine's life

void write_file(const std::string &name, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// A KERNAL that turns the screen and sprites on, takes a raster interrupt
// every frame and changes colours in its main loop and its interrupt.
std::vector<uint8_t> kernal_image()
{
    std::vector<uint8_t> rom(0x2000, 0xEA);
    const uint8_t code[] = {
        0x78,              // E000 SEI
        0xA9, 0x1B,        // E001 LDA #$1B
        0x8D, 0x11, 0xD0,  // E003 STA $D011
        0xA9, 0x80,        // E006 LDA #$80
        0x8D, 0x12, 0xD0,  // E008 STA $D012
        0xA9, 0x01,        // E00B LDA #$01
        0x8D, 0x1A, 0xD0,  // E00D STA $D01A
        0xA9, 0xFF,        // E010 LDA #$FF
        0x8D, 0x15, 0xD0,  // E012 STA $D015
        0x58,              // E015 CLI
        0xEE, 0x20, 0xD0,  // E016 INC $D020
        0x4C, 0x16, 0xE0,  // E019 JMP $E016
        0x48,              // E01C PHA
        0xA9, 0x01,        // E01D LDA #$01
        0x8D, 0x19, 0xD0,  // E01F STA $D019
        0xEE, 0x21, 0xD0,  // E022 INC $D021
        0x68,              // E025 PLA
        0x40,              // E026 RTI
    };
    std::memcpy(rom.data(), code, sizeof code);
    const uint8_t vectors[] = {0x26, 0xE0, 0x00, 0xE0, 0x1C, 0xE0};  // NMI, RESET, IRQ
    std::memcpy(rom.data() + 0x1FFA, vectors, sizeof vectors);
    return rom;
}

// A TAP image of short pulses.
std::vector<uint8_t> tap_image()
{
    std::vector<uint8_t> f = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R',
                              'A', 'W', 1,   0,   0,   0,   0,   2,   0,   0};
    f.resize(f.size() + 0x200, 0x30);
    return f;
}

// The one directory among libFuzzer's arguments: the corpus.
std::string corpus_dir(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-' && std::filesystem::is_directory(argv[i])) {
            return argv[i];
        }
    }
    return "";
}

// What an input left behind: copies of images taken out of a snapshot.
void remove_scratch_files()
{
    for (const auto &entry : std::filesystem::directory_iterator(scratch)) {
        if (entry.path() != roms) {
            std::filesystem::remove(entry.path());
        }
    }
}

void write_roms()
{
    roms = scratch + "/roms";
    std::filesystem::create_directory(roms);
    atexit([] { std::filesystem::remove_all(roms); });
    const std::vector<uint8_t> kernal = kernal_image();
    const std::vector<uint8_t> basic(0x2000, 0x60);
    std::vector<uint8_t> chargen(0x1000);
    for (size_t i = 0; i < chargen.size(); i++) {
        chargen[i] = static_cast<uint8_t>(i * 13);
    }
    write_file(roms + "/kernal", kernal.data(), kernal.size());
    write_file(roms + "/basic", basic.data(), basic.size());
    write_file(roms + "/chargen", chargen.data(), chargen.size());
}

void write_seeds(const std::string &corpus)
{
    maincpu_run_for(2 * 312 * 63 + 4000);
    c64_snapshot_write((corpus + "/seed-plain.tsf").c_str(), 0, 0, 0);
    c64_snapshot_write((corpus + "/seed-roms.tsf").c_str(), 1, 0, 0);
    const std::vector<uint8_t> tap = tap_image();
    const std::string tape = scratch + "/seed.tap";
    write_file(tape, tap.data(), tap.size());
    if (tape_attach_image(1, tape.c_str()) == 0) {
        maincpu_run_for(5000);
        c64_snapshot_write((corpus + "/seed-tap.tsf").c_str(), 0, 1, 1);
        tape_detach_image(1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    scratch = fuzz_scratch_init("c64snapshot");
    write_roms();

    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    c64_setup_context();
    drive_create_contexts();
    drive_early_init();
    sysfile_init("C64");
    if (resource_init_registry("C64") < 0 || sysfile_register_resources() < 0 ||
        c64_resources_init() < 0 || raminit_resources_init() < 0 ||
        resource_set_factory_defaults() < 0 || resource_set_value("Directory", roms.c_str()) < 0 ||
        resource_set_value("SoundDeviceName", "dummy") < 0 ||
        resource_set_value("VirtualDevices", 0) < 0 || machine_init() < 0) {
        abort();
    }
    interrupt_raise_reset(maincpu_int_status);

    const std::string corpus = corpus_dir(*argc, *argv);
    if (!corpus.empty()) {
        write_seeds(corpus);
    }
    remove_scratch_files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name = scratch + "/input.tsf";
    write_file(name, data, size);
    // Read where the machine's callers read it, between two instructions,
    // then on from what was read (or through the reset a failed read asks
    // for).
    interrupt_queue_trap(
        [](uint16_t, void *file) {
            c64_snapshot_read(static_cast<std::string *>(file)->c_str(), 1);
        },
        &name);
    maincpu_run_for(3000);
    tape_detach_image(1);
    remove_scratch_files();
    zfile_shutdown();
    return 0;
}
