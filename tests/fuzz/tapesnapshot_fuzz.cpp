// Reads arbitrary tape snapshot modules, with a TAP image attached or with
// none, then lets the deck play, wind and rewind for a few thousand alarms:
// the first input byte chooses the tape, the rest follows the snapshot
// file's header.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/traps.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/machine_control.h"
#include "services/storage.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapesnapshot.h"

namespace {

// Wraps the input in a snapshot file, restores the tape state from it and drives the datasette by
// its alarms alone, with no CPU instructions run between them. Start-up registers the tape and the
// datasette once; each input then goes through restore, motor on, batches of alarms under
// different deck controls, and reset. The CPU clock, the alarm context and the settings outlive an
// input, so each run first sets the clock and the default settings again.
std::string scratch;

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

void no_line(int) {}
constexpr datasette_lines NO_LINES = {no_line, no_line};

// A version-1 TAP with short pulses and long records.
std::vector<uint8_t> tap_file()
{
    std::vector<uint8_t> f = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R',
                              'A', 'W', 1,   0,   0,   0,   0,   0,   0,   0};
    for (int i = 0; i < 64; ++i) {
        f.push_back(static_cast<uint8_t>(0x20 + i));
        if (i % 16 == 0) {
            // A zero byte starts a long record: the next three bytes are its length in cycles, low
            // byte first, so i = 16 gives 0x1010, or 4112 cycles.
            f.insert(f.end(), {0, static_cast<uint8_t>(i), 0x10, 0});
        }
    }
    // The header's 20 bytes do not count: 64 pulses and four records of 4 bytes make 80, which
    // goes into bytes 16 and 17, low byte first.
    const size_t length = f.size() - 20;
    f[16] = static_cast<uint8_t>(length);
    f[17] = static_cast<uint8_t>(length >> 8);
    return f;
}

void write_file(const std::string &name, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(name.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Jumps the clock straight to each pending alarm and dispatches it; stops early once none is
// pending.
void run_alarms(int count)
{
    for (int i = 0; i < count; ++i) {
        const CLOCK at = alarm_context_next_pending_clk(maincpu_alarm_context);
        if (at == ALARM_NONE_PENDING) {
            return;
        }
        // Pulls the clock back before it grows too large; this uses up one of the counted rounds
        // without dispatching an alarm.
        if (at > 0x80000000u) {
            maincpu_clk = 0;
            maincpu_clock_pullback(at);
            continue;
        }
        maincpu_clk = at;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("tapesnapshot");
    resource_init_registry("C64");
    maincpu_init_timing();
    datasette_resources_init();
    resource_set_factory_defaults();
    tape_init(&descriptor);
    datasette_init();
    datasette_set_lines(&NO_LINES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    maincpu_clk = 1000;
    resource_set_factory_defaults();
    const std::string tap = scratch + "/tape.tap";
    if (data[0] & 1) {
        const std::vector<uint8_t> image = tap_file();
        write_file(tap, image.data(), image.size());
        tape_attach_image(1, tap.c_str());
    }
    const std::string name = scratch + "/s.vsf";
    // Creating and closing an empty snapshot leaves a valid file header, so the bytes appended
    // below are read as modules and not rejected at the header.
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    snapshot_close(s);
    FILE *f = std::fopen(name.c_str(), "ab");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    uint8_t major, minor;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        tape_snapshot_read(s);
        snapshot_close(s);
    }

    datasette_motor_line(1);
    run_alarms(1000);
    // Bits 1 to 3 of the first byte give a control from 0 to 7: 0x0B attaches the tape by bit 0
    // and sends control 5.
    datasette_control(data[0] >> 1 & 7);
    run_alarms(1000);
    datasette_control(DATASETTE_REWIND);
    run_alarms(1000);
    datasette_control(DATASETTE_FORWARD);
    run_alarms(500);
    datasette_motor_line(0);
    datasette_reset();

    tape_detach_image(1);
    // The tape is detached before its file goes; emptying the directory keeps files from reaching
    // the next input.
    for (const auto &entry : std::filesystem::directory_iterator(scratch)) {
        std::filesystem::remove(entry.path());
    }
    zfile_shutdown();
    return 0;
}
