// Quarn, the cycle-exact SID, alone: 10 emulated PAL seconds at 44100 Hz by
// each sampling method, filters on, with the busy register traffic of
// sound_bench.cpp (every frame each voice gets new frequency, pulse width and
// control bytes and the filter moves, spread over the frame as a tune's
// player would). Prints the emulated seconds per host second. Targets
// (Release build): method 2 at least 20, method 0 at least 200.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_setup.h"
#include "sound/quarn/quarn_chip.h"

namespace {

constexpr int PAL_CYCLES_PER_SECOND = 985248;
constexpr int PAL_CYCLES_PER_FRAME = 19656;
constexpr int RATE = 44100;

struct Player {
    quarn_chip *chip;
    // Each render call starts again at the front, so samples are overwritten and only their number
    // is kept.
    std::vector<int16_t> buffer = std::vector<int16_t>(4096);
    long samples = 0;
    int pending = 0;  // cycles not rendered yet

    void advance(int cycles)
    {
        pending += cycles;
        // The renderer lowers pending by the cycles it used and may stop early when the buffer is
        // full, hence the loop.
        while (pending > 0) {
            const int before = pending;
            samples +=
                quarn_chip_render_samples(chip, &pending, buffer.data(), int(buffer.size()), 1);
            // Without progress the loop would not end; the cycles left over stay in pending for
            // the next call.
            if (pending == before) {
                break;
            }
        }
    }
};

double run(int method, int emulated_seconds, long *samples)
{
    quarn_chip chip;
    quarn_chip_construct(&chip);
    if (!quarn_chip_configure_sampling(&chip, PAL_CYCLES_PER_SECOND, method, RATE, -1, 0.97)) {
        // The 0 returned here is the failure mark that main() tests for.
        std::printf("method %d: set-up failed\n", method);
        quarn_chip_destroy(&chip);
        return 0;
    }
    quarn_chip_use_filter(&chip, 1);
    quarn_chip_use_output_filter(&chip, 1);
    Player player{&chip};
    // Seeded anew in each run, so all four methods play the same register values.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    const int frames = emulated_seconds * 50;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; frame++) {
        int used = 0;
        for (int voice = 0; voice < 3; voice++) {
            const int base = 7 * voice;
            // Braces evaluate their entries in order, which keeps the sequence of next() calls
            // fixed. The control byte comes last and steps through 0x11, 0x23, 0x45 and 0x89:
            // triangle, sawtooth with sync, pulse with ring modulation, noise with the test bit.
            // Bit 0 is set in each, so the gate stays on.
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
                player.advance(40);
                used += 40;
                quarn_chip_write_register(&chip, base + w[0], w[1]);
            }
        }
        player.advance(40);
        used += 40;
        quarn_chip_write_register(&chip, 0x16, next());
        quarn_chip_write_register(&chip, 0x17, 0xF7);
        // Volume 15 and low-pass stay on, while bits 5 and 6 of the frame number switch band-pass
        // and high-pass: 0x1F for frames 0 to 31, 0x3F from frame 32, then 0x5F and 0x7F.
        quarn_chip_write_register(&chip, 0x18, uint8_t(0x1F | (frame & 0x60)));
        quarn_chip_read_register(&chip, 0x1B);
        // The rest of the frame: 21 voice writes and the filter step took 22 x 40 = 880 cycles,
        // which leaves 18776.
        player.advance(PAL_CYCLES_PER_FRAME - used);
    }
    auto stop = std::chrono::steady_clock::now();
    *samples = player.samples;
    quarn_chip_destroy(&chip);
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run bench("quarn", argc, argv);
    // Indexed by method number, so the order must match and the loop below must not run past the
    // last name.
    const char *names[] = {"fast", "interpolating", "resampling (N 2771, 16 phases)",
                           "fast resampling (N 2771, 4096 phases)"};
    std::printf("Quarn alone at 44100 Hz, filters on, busy register traffic (PAL)\n");
    const int seconds = static_cast<int>(bench.count(10));
    for (int method = 0; method < 4; method++) {
        long samples = 0;
        bench.timed_begin();
        const double host = run(method, seconds, &samples);
        bench.timed_end();
        if (host <= 0) {
            return bench.fail("set-up failed");
        }
        bench.report("method %d, %-38s %3d emulated s  %7.3f host s  %7.1f x real time  (%ld "
                     "samples)",
                     method, names[method], seconds, host, seconds / host, samples);
    }
    return bench.exit_status();
}
