// Plays back arbitrary "EVENT" modules on a whole machine: the input is the
// module's body in an end snapshot beside a real start snapshot of the
// machine; the playback reads it and the machine then runs for a few frames
// with the replayed input, resets and attaches. Nothing may be written
// outside the snapshot directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/raminit.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/snapshot.h"
#include "core/sysfile.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "services/storage.h"
#include "storage/attach.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

std::string scratch;
std::string roms;
std::string events_dir;

void write_file(const std::string &name, const std::vector<uint8_t> &data)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

// A KERNAL that scans the keyboard matrix and port 2 in its main loop and
// takes the timer interrupt.
std::vector<uint8_t> kernal_image()
{
    std::vector<uint8_t> rom(0x2000, 0xEA);
    const uint8_t code[] = {
        0xA9, 0x00,        // E000 LDA #$00
        0x8D, 0x02, 0xDC,  // E002 STA $DC02 (port A in)
        0x8D, 0x00, 0xDC,  // E005 STA $DC00 (all rows)
        0xAD, 0x01, 0xDC,  // E008 LDA $DC01
        0x8D, 0x00, 0x04,  // E00B STA $0400
        0xAD, 0x00, 0xDC,  // E00E LDA $DC00
        0x8D, 0x01, 0x04,  // E011 STA $0401
        0x4C, 0x08, 0xE0,  // E014 JMP $E008
        0x40,              // E017 RTI
    };
    std::memcpy(rom.data(), code, sizeof code);
    const uint8_t vectors[] = {0x17, 0xE0, 0x00, 0xE0, 0x17, 0xE0};  // NMI, RESET, IRQ
    std::memcpy(rom.data() + 0x1FFA, vectors, sizeof vectors);
    return rom;
}

void write_roms()
{
    roms = scratch + "/roms";
    std::filesystem::create_directory(roms);
    std::vector<uint8_t> chargen(0x1000);
    for (size_t i = 0; i < chargen.size(); i++) {
        chargen[i] = static_cast<uint8_t>(i * 13);
    }
    write_file(roms + "/kernal", kernal_image());
    write_file(roms + "/basic", std::vector<uint8_t>(0x2000, 0x60));
    write_file(roms + "/chargen", chargen);
}

void check_nothing_written_outside()
{
    for (const std::string &d : {scratch, scratch + "/a"}) {
        for (const auto &entry : std::filesystem::directory_iterator(d)) {
            const std::string name = entry.path().filename().string();
            if (name != "a" && name != "events" && name != "roms") {
                std::fprintf(stderr, "written outside the directory: %s\n",
                             entry.path().string().c_str());
                abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("event");
    write_roms();
    std::filesystem::create_directories(scratch + "/a/events");
    events_dir = std::filesystem::canonical(scratch + "/a/events").string();
    // Before the scratch directory itself goes.
    atexit([] {
        std::filesystem::remove_all(scratch + "/a");
        std::filesystem::remove_all(roms);
    });

    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    c64_setup_context();
    drive_create_contexts();
    drive_early_init();
    sysfile_init("C64");
    if (resource_init_registry("C64") < 0 || sysfile_register_resources() < 0 ||
        c64_resources_init() < 0 || raminit_resources_init() < 0 || event_resources_init() < 0 ||
        resource_set_factory_defaults() < 0 || resource_set_value("Directory", roms.c_str()) < 0 ||
        resource_set_value("SoundDeviceName", "dummy") < 0 ||
        resource_set_value("VirtualDevices", 0) < 0 ||
        resource_set_value("EventSnapshotDir", events_dir.c_str()) < 0 || machine_init() < 0) {
        abort();
    }
    event_init();
    keyboard_init();
    joystick_init();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(2 * PAL_FRAME);
    if (c64_snapshot_write((events_dir + "/start.tsf").c_str(), 1, 1, 0) < 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string end = events_dir + "/end.tsf";
    snapshot *s = snapshot_create(end.c_str(), 1, 0, "C64");
    snapshot_module *m = snapshot_module_create(s, "EVENT", 0, 0);
    snapshot_module_write_byte_array(m, data, size);
    snapshot_module_close(m);
    snapshot_close(s);

    // The playback starts between two instructions and ends at its end
    // event or here.
    if (event_playback_start() == 0) {
        maincpu_run_for(3 * PAL_FRAME);
        event_playback_stop();
    }
    maincpu_run_for(1);

    check_nothing_written_outside();
    for (const auto &entry : std::filesystem::directory_iterator(events_dir)) {
        if (entry.path().filename() != "start.tsf") {
            std::filesystem::remove(entry.path());
        }
    }
    tape_detach_image(1);
    for (int unit = 8; unit <= 11; unit++) {
        attach_detach_disk(unit);
    }
    zfile_shutdown();
    return 0;
}
