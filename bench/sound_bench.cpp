// The SID engines rendering at 44100 Hz through the sound core into the
// "dummy" device, with busy register traffic: every frame each voice gets new
// frequency, pulse width and control bytes and the filter moves, spread over
// the frame as a tune's player would. The fast engine, then the cycle-exact
// one ("SidEngine" 1) by each sampling method. Prints the emulated seconds
// per host second.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "c64/cpu/maincpu.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/vsync.h"
#include "sound/sid/brisksid.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"

namespace {

// These two give 985248 / 19656, about 50.12 frames a second; run() rounds that to 50.
constexpr CLOCK PAL_CYCLES_PER_SECOND = 985248;
constexpr CLOCK PAL_CYCLES_PER_FRAME = 19656;

// Values for the resources run() sets. The rows in main() fill it by position: engine, sampling,
// filters, oversample, stereo.
struct setting {
    int engine;
    int sampling;
    int filters;
    int oversample;
    int stereo;
};

// Returns the host seconds spent on the emulated time. No CPU runs here: the loop moves
// maincpu_clk itself, and each flush makes the sound core render up to it.
double run(bench_run &bench, const setting &set, int emulated_seconds)
{
    const int filters = set.filters, oversample = set.oversample, stereo = set.stereo;
    resource_set_value("SidEngine", set.engine);
    resource_set_value("SidQuarnSampling", set.sampling);
    resource_set_value("SidFilters", filters);
    resource_set_value("SoundOversample", oversample);
    resource_set_value("SidStereo", stereo);
    // With the devices closed, the first flush opens them again under the settings just made.
    sound_close_devices();
    const int frames = emulated_seconds * 50;
    uint32_t seed = 12345;
    // A linear congruential generator, restarted for each setting so that all of them get the same
    // traffic. It returns bits 16 to 23, as the lowest bits repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    // The first frame opens the device again, which logs: the clock starts
    // after it.
    std::chrono::steady_clock::time_point start;
    // Runs one frame more than asked; frame 0 is the untimed one.
    for (int frame = 0; frame <= frames; frame++) {
        if (frame == 1) {
            bench.timed_begin();
            start = std::chrono::steady_clock::now();
        }
        CLOCK frame_start = maincpu_clk;
        for (int voice = 0; voice < 3; voice++) {
            const uint16_t base = uint16_t(0xD400 + 7 * voice);
            // A braced list is evaluated from left to right, so the random bytes fall in a fixed
            // order. Control comes last, after the envelope registers 5 and 6. Its waveform bit
            // moves with frame and voice: 0x11, 0x23, 0x45, 0x89, with the gate bit set in each.
            const uint8_t writes[][2] = {
                {0, next()},
                {1, uint8_t(next() & 0x3F)},
                {2, next()},
                {3, uint8_t(next() & 0x0F)},
                {5, 0x09},
                {6, 0xA9},
                {4, uint8_t(0x11 << (frame + voice) % 4 | 1)},
            };
            for (const auto &w : writes) {
                maincpu_clk += 40;
                sid_write_register(uint16_t(base + w[0]), w[1]);
                if (stereo) {
                    // The second chip gets the same voice bytes at $DE00; voice 2's control
                    // register is $DE12.
                    sid_write_register(uint16_t(0xDE00 + w[0] + 7 * voice), w[1]);
                }
            }
        }
        maincpu_clk += 40;
        sid_write_register(0xD416, next());
        sid_write_register(0xD417, 0xF7);
        // Volume 15 and low-pass stay on, while bits 5 and 6 of the frame number switch band-pass
        // and high-pass: $1F for frames 0 to 31, then $3F, $5F and $7F.
        sid_write_register(0xD418, uint8_t(0x1F | (frame & 0x60)));
        sid_read_register(0xD41B);
        // The traffic used 22 x 40 = 880 cycles; the clock now jumps to the frame's end, so every
        // frame has the same length.
        maincpu_clk = frame_start + PAL_CYCLES_PER_FRAME;
        sound_flush_buffer(100);
    }
    auto stop = std::chrono::steady_clock::now();
    bench.timed_end();
    return std::chrono::duration<double>(stop - start).count();
}

void report(bench_run &bench, const char *what, const setting &set)
{
    const int seconds = static_cast<int>(bench.count(120));
    double host = run(bench, set, seconds);
    bench.report("%-40s %4d emulated s  %7.3f host s  %7.1f x real time", what, seconds, host,
                 seconds / host);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run bench("sound", argc, argv);
    main_set_console_mode(1);
    resource_init_registry("C64");
    static const resource_declaration machine_keys[] = {
        resource_int("SidStereoAddressStart", 0xDE00, &sid_stereo_address_start,
                     sid_set_stereo_address_start),
        RESOURCE_END,
    };
    // Registered before the factory defaults are applied, so that the second chip's address starts
    // at $DE00, where run() writes.
    resource_register_table(machine_keys);
    vsync_register_resources();
    sound_register_resources();
    sid_register_resources();
    resource_set_factory_defaults();
    maincpu_clk = 1000;
    brisksid_set_machine(
        {.clk = &maincpu_clk, .filters = &sid_filters_enabled, .model = &sid_model});
    sound_setup(PAL_CYCLES_PER_SECOND, PAL_CYCLES_PER_FRAME);
    resource_set_value("SoundDeviceName", "dummy");
    resource_set_value("SoundSampleRate", 44100);

    std::printf("Fast SID engine at 44100 Hz into \"dummy\", busy register traffic (PAL)\n");
    report(bench, "filters on", {0, 0, 1, 0, 0});
    report(bench, "filters off", {0, 0, 0, 0, 0});
    report(bench, "filters on, two chips", {0, 0, 1, 0, 1});
    report(bench, "filters on, 2x oversampling", {0, 0, 1, 1, 0});
    std::printf("Quarn (\"SidEngine\" 1) through the sound core, the same traffic, filters on\n");
    report(bench, "method 0, fast", {1, 0, 1, 0, 0});
    report(bench, "method 1, interpolating", {1, 1, 1, 0, 0});
    report(bench, "method 2, resampling", {1, 2, 1, 0, 0});
    report(bench, "method 3, fast resampling", {1, 3, 1, 0, 0});
    sound_close();
    return bench.exit_status();
}
