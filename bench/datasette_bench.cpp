// The datasette playing a long TAP image through its alarm with the motor
// on: pulses per host second, and how often the deck reads its window from
// the file.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include <unistd.h>

#include "bench/bench_setup.h"
#include "core/alarm.h"
#include "core/util.h"
#include "services/machine_control.h"
#include "services/storage.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tap.h"

namespace {

unsigned long flags = 0;
// The deck's flag line is the pulse counter: the total printed at the end is the number of calls
// made here.
void count_flag(int) { ++flags; }
void ignore_sense(int) {}
constexpr datasette_lines COUNTING = {count_flag, ignore_sense};

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("datasette", argc, argv);
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("tavo_datasette_bench_" + std::to_string(getpid()) + ".tap"))
                                 .string();
    // Pulses of the standard encoding's three lengths.
    const long pulse_bytes = run.count(20000000) + 10;
    // The signature fills 12 bytes, then come version 1 and three reserved bytes. The loop below
    // appends the data length, low byte first: 20000010 is stored as 0A 2D 31 01.
    std::vector<uint8_t> file = {'C', '6', '4', '-', 'T', 'A', 'P', 'E',
                                 '-', 'R', 'A', 'W', 1,   0,   0,   0};
    for (int i = 0; i < 4; ++i) {
        file.push_back(static_cast<uint8_t>(pulse_bytes >> (8 * i)));
    }
    // A fixed seed gives the same image on each run, so results can be compared.
    std::mt19937 random(26);
    // A TAP byte counts units of 8 cycles, so these are 384, 528 and 688 cycles. None is zero, the
    // value that marks a long pulse, so each byte is one pulse.
    const uint8_t lengths[] = {0x30, 0x42, 0x56};
    for (long i = 0; i < pulse_bytes; ++i) {
        file.push_back(lengths[random() % 3]);
    }
    if (save_file(name.c_str(), file.data(), file.size()) < 0) {
        return run.fail("cannot write the TAP file");
    }

    resource_init_registry("C64");
    bench_setup_cpu(false);
    if (datasette_resources_init() < 0 || resource_set_factory_defaults() < 0) {
        return run.fail("cannot register the keys");
    }
    datasette_init();
    datasette_set_lines(&COUNTING);
    int read_only = 0;
    tap_image *tap = tap_open(name.c_str(), &read_only);
    if (tap == nullptr) {
        return run.fail("cannot open the TAP file");
    }
    datasette_set_tape_image(tap);
    // The loop below ends as soon as no alarm is pending, so the deck must have its tape, play and
    // motor before it is entered.
    datasette_command(DATASETTE_PLAY);
    datasette_motor_line(1);

    // Taken after the start, so that reads made while opening the image and starting the deck
    // don't count.
    const uint64_t reads_before = datasette_stream_reads();
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    CLOCK at;
    // With no CPU running, the clock jumps straight from one alarm to the next.
    while ((at = alarm_context_next_pending_clk(maincpu_alarm_context)) != ALARM_NONE_PENDING) {
        maincpu_clk = at;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        // Pulled back long before the alarms could pass the clock's end.
        if (maincpu_clk > 0x80000000u) {
            // The clock and the alarms must move by the same amount, or the next due time would no
            // longer fit: 0x80000001 becomes 0x10000001.
            maincpu_clk -= 0x70000000u;
            maincpu_clock_pullback(0x70000000u);
        }
    }
    const auto end = std::chrono::steady_clock::now();
    run.timed_end();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const uint64_t reads = datasette_stream_reads() - reads_before;

    run.report("%lu pulses of %ld pulse bytes in %.3f s: %.2f M pulses per second", flags,
               pulse_bytes, seconds, flags / seconds / 1e6);
    run.report("%llu stream reads: %.2f per 100000 pulse bytes",
               static_cast<unsigned long long>(reads), reads * 100000.0 / pulse_bytes);

    // The deck lets go of the image before it is closed, and the file is removed only after that.
    datasette_set_tape_image(nullptr);
    tap_close(tap);
    std::filesystem::remove(name);
    bench_shutdown_cpu();
    resource_free_registry();
    return run.exit_status();
}
